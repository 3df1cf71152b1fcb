// make then unmake must give back the position and every mirror exactly;
// between the two, every mirror must describe the board.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bitboard/bitboard.h"
#include "eval/tables.h"
#include "position/makemove.h"
#include "position/position.h"

using namespace korvel;

namespace {

// The bitboard tables are built on the first call only; the evaluation tables are built each time.
// Both must exist before a set-up computes bitboards or material sums.
void freshTables() {
    static bool built = false;
    if (!built) {
        initBitboardTables();
        built = true;
    }
    initEvalTables();
}

// Sets up a board from the placement field of a FEN line (rank 8 first),
// with every castling and en-passant flag clear, and rebuilds every mirror.
void setBoard(const char* placement, int side, int ply = 1) {
    freshTables();
    // This resets what the placement text says nothing about, such as the castling and en-passant
    // flags. The squares themselves are emptied right after.
    setInitialPosition();
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) pos.board[r][c] = {WHITE, EMPTY};
    // FEN starts at the eighth rank, so the row index begins at 7 and drops at each slash. In
    // "4k3/P7/..." the king lands on [7][4] and the pawn on [6][0].
    int r = 7, c = 0;
    for (const char* p = placement; *p; p++) {
        if (*p == '/') {
            r--;
            c = 0;
        } else if (*p >= '1' && *p <= '8') {
            c += *p - '0';
        } else {
            int colour = (*p >= 'A' && *p <= 'Z') ? WHITE : BLACK;
            int piece = EMPTY;
            // Setting bit 0x20 folds upper case to lower, so 'P' and 'p' share a case. The colour
            // was already taken from the original letter.
            switch (*p | 0x20) {
                case 'p': piece = PAWN; break;
                case 'n': piece = KNIGHT; break;
                case 'b': piece = BISHOP; break;
                case 'r': piece = ROOK; break;
                case 'q': piece = QUEEN; break;
                case 'k': piece = KING; break;
            }
            pos.board[r][c] = {colour, piece};
            // The recorded king squares are a mirror of their own and must follow the board. A
            // placement without one of the kings would keep the square recorded for the initial
            // position, so both kings belong in the text.
            if (piece == KING) {
                if (colour == WHITE) {
                    pos.whiteKingRow = r;
                    pos.whiteKingCol = c;
                } else {
                    pos.blackKingRow = r;
                    pos.blackKingCol = c;
                }
            }
            c++;
        }
    }
    pos.sideToMove = side;
    pos.ply = ply;
    // The mirrors are rebuilt once the last square is placed, since they are computed from the
    // board. Rebuilding the checksum adds no history entry, so the set-up ends with an empty
    // history and a following makeMove brings the count to 1.
    rebuildBitboards();
    computeMaterialSums();
    clearChecksumHistory();
    rebuildChecksum();
}

void startPosition() {
    freshTables();
    setInitialPosition();
    setInitialBitboards();
    computeMaterialSums();
    clearChecksumHistory();
    rebuildChecksum();
}

// Everything make/unmake may touch. The colour of an empty square carries
// no meaning (a taken-back move leaves its own mark there), so it is
// cleared before comparing.
struct Snapshot {
    Position p;
    Bitboard pieces[7][2];
    Bitboard colours[2];
    // Entries are stored newest first, following the index order of checksumHistoryEntry.
    std::vector<Checksum> history;
};

Snapshot snap() {
    Snapshot s;
    // The raw copy takes in all ten columns of each board row, two more than the playing squares,
    // so a stray write beside the board would be noticed as well.
    memcpy(&s.p, &pos, sizeof pos);
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 10; c++)
            if (s.p.board[r][c].piece == EMPTY) s.p.board[r][c].colour = 0;
    memcpy(s.pieces, pieceBoard, sizeof pieceBoard);
    memcpy(s.colours, colourBoard, sizeof colourBoard);
    // The history lives outside the position structure, so its entries are copied one by one.
    // Comparing just the count would miss an entry overwritten in place.
    for (int k = 0; k < checksumHistoryCount; k++) s.history.push_back(checksumHistoryEntry(k));
    return s;
}

// Returns the names of the parts that differ, or an empty string when the snapshots agree. Tests
// compare the result with "", so a failure message lists what was not restored instead of
// reporting a bare mismatch.
std::string differences(const Snapshot& a, const Snapshot& b) {
    std::string d;
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 10; c++)
            if (memcmp(&a.p.board[r][c], &b.p.board[r][c], sizeof(Square)) != 0)
                d += " board[" + std::to_string(r) + "][" + std::to_string(c) + "]";
// The field name is used twice, as the member to compare and, through #f, as the text to report. A
// new member of Position has to be listed below, or a change in it goes unnoticed.
#define FIELD(f) \
    if (memcmp(&a.p.f, &b.p.f, sizeof a.p.f) != 0) d += " " #f;
    FIELD(sideToMove) FIELD(whiteKingRow) FIELD(whiteKingCol) FIELD(blackKingRow) FIELD(blackKingCol)
    FIELD(whiteCastled) FIELD(blackCastled) FIELD(whiteKingMoved) FIELD(blackKingMoved)
    FIELD(whiteRookAMoved) FIELD(whiteRookHMoved) FIELD(blackRookAMoved) FIELD(blackRookHMoved)
    FIELD(whiteEpFlags) FIELD(blackEpFlags) FIELD(ply) FIELD(ippawn) FIELD(checksum) FIELD(materialSum)
    FIELD(whitePieceCount) FIELD(blackPieceCount) FIELD(whiteStrength) FIELD(blackStrength)
    FIELD(whiteMoveCount) FIELD(blackMoveCount) FIELD(whiteInCheck) FIELD(blackInCheck)
#undef FIELD
    if (memcmp(a.pieces, b.pieces, sizeof a.pieces) != 0) d += " pieceBoard";
    if (memcmp(a.colours, b.colours, sizeof a.colours) != 0) d += " colourBoard";
    // Entries are compared only when the counts match; otherwise the loop would index past the end
    // of the shorter vector.
    if (a.history.size() != b.history.size())
        d += " checksumHistoryCount";
    else
        for (size_t k = 0; k < a.history.size(); k++)
            if (memcmp(&a.history[k], &b.history[k], sizeof(Checksum)) != 0) d += " checksumHistory";
    return d;
}

// Every mirror describes the board: bitboards, material sums, checksum,
// the newest history entry, the king squares.
std::string mirrorFaults() {
    // The expected values are gathered square by square from the board alone and then set against
    // the stored mirrors. Faults are collected rather than stopping at the first, and an empty
    // result means that everything agrees. It does not change the position, so it can be called
    // between moves.
    std::string d;
    Bitboard pieces[7][2] = {};
    int sums[2] = {0, 0};
    int kings[2] = {0, 0};
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) {
            const Square& s = pos.board[r][c];
            if (s.piece == EMPTY) continue;
            // The codes are checked before they serve as array indexes below; a bad one is
            // reported and its square is left out of the totals.
            if (s.piece < PAWN || s.piece > KING || (s.colour != WHITE && s.colour != BLACK)) {
                d += " bad square code";
                continue;
            }
            // Squares are numbered row by row from a1, so a8, row 7 and column 0, is bit index 56.
            pieces[s.piece][s.colour] |= squareMask[8 * r + c];
            sums[s.colour] += pieceSquareTable[s.colour][s.piece][r][c];
            if (s.piece == KING) kings[s.colour]++;
        }
    // The loop starts at PAWN, so the boards under index 0, the code of an empty square, are not
    // checked.
    for (int p = PAWN; p <= KING; p++)
        for (int c = 0; c < 2; c++)
            if (pieces[p][c] != pieceBoard[p][c]) d += " pieceBoard[" + std::to_string(p) + "][" + std::to_string(c) + "]";
    if (colourBoard[WHITE] != pieceUnion(WHITE) || colourBoard[BLACK] != pieceUnion(BLACK)) d += " colourBoard";
    if (sums[WHITE] != pos.materialSum[WHITE] || sums[BLACK] != pos.materialSum[BLACK]) d += " materialSum";
    Checksum fresh = computeChecksum();
    if (memcmp(&fresh, &pos.checksum, sizeof fresh) != 0) d += " checksum";
    // makeMove stores the checksum of the position it reaches, so the newest entry must equal the
    // current one. A fresh set-up has no entries, and the test is skipped then. After an unmake it
    // holds only if the earlier position had been recorded too.
    if (checksumHistoryCount > 0 && memcmp(&checksumHistoryEntry(0), &pos.checksum, sizeof fresh) != 0)
        d += " newest history entry";
    // The count catches a king that was captured, duplicated or left behind, which the recorded
    // square alone would not show.
    if (kings[WHITE] != 1 || kings[BLACK] != 1) d += " king count";
    if (pos.board[pos.whiteKingRow][pos.whiteKingCol].piece != KING ||
        pos.board[pos.whiteKingRow][pos.whiteKingCol].colour != WHITE)
        d += " white king square";
    if (pos.board[pos.blackKingRow][pos.blackKingCol].piece != KING ||
        pos.board[pos.blackKingRow][pos.blackKingCol].colour != BLACK)
        d += " black king square";
    return d;
}

struct RoundTrip {
    const char* name;
    const char* placement;  // "" = the initial position
    int side;
    int ply;
    // The fifth number is the captured piece, EMPTY for a quiet move, and the last is the
    // promotion piece or 0. Unmake gets nothing but this move, so the captured piece has to be
    // right for it to be put back.
    Move move;
};

// Many cases touch a king's or rook's home square, where castling flags come into play besides the
// board. The plies are nonzero because a flag holds the ply at which it was set and 0 means not
// set.
const RoundTrip roundTrips[] = {
    {"quiet knight move", "", WHITE, 1, {0, 6, 2, 5, EMPTY, 0}},
    {"double step", "", WHITE, 1, {1, 4, 3, 4, EMPTY, 0}},
    {"black double step", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR", BLACK, 2, {6, 3, 4, 3, EMPTY, 0}},
    {"pawn capture", "4k3/8/8/3p4/4P3/8/8/4K3", WHITE, 5, {3, 4, 4, 3, PAWN, 0}},
    {"knight takes bishop", "4k3/8/8/3b4/8/4N3/8/4K3", WHITE, 7, {2, 4, 4, 3, BISHOP, 0}},
    {"queen takes queen", "4k3/8/8/3q4/8/8/8/3QK3", WHITE, 3, {0, 3, 4, 3, QUEEN, 0}},
    {"black rook takes knight", "4k3/8/8/r2N4/8/8/8/4K3", BLACK, 4, {4, 0, 4, 3, KNIGHT, 0}},
    {"white castles king side", "r3k2r/8/8/8/8/8/8/R3K2R", WHITE, 9, {0, 4, 0, 6, EMPTY, 0}},
    {"white castles queen side", "r3k2r/8/8/8/8/8/8/R3K2R", WHITE, 9, {0, 4, 0, 2, EMPTY, 0}},
    {"black castles king side", "r3k2r/8/8/8/8/8/8/R3K2R", BLACK, 10, {7, 4, 7, 6, EMPTY, 0}},
    {"black castles queen side", "r3k2r/8/8/8/8/8/8/R3K2R", BLACK, 10, {7, 4, 7, 2, EMPTY, 0}},
    {"promotion to queen", "4k3/P7/8/8/8/8/8/4K3", WHITE, 11, {6, 0, 7, 0, EMPTY, QUEEN}},
    {"promotion to rook", "4k3/P7/8/8/8/8/8/4K3", WHITE, 11, {6, 0, 7, 0, EMPTY, ROOK}},
    {"promotion to bishop", "4k3/P7/8/8/8/8/8/4K3", WHITE, 11, {6, 0, 7, 0, EMPTY, BISHOP}},
    {"promotion to knight", "4k3/P7/8/8/8/8/8/4K3", WHITE, 11, {6, 0, 7, 0, EMPTY, KNIGHT}},
    {"black promotion", "4k3/8/8/8/8/8/7p/4K3", BLACK, 12, {1, 7, 0, 7, EMPTY, QUEEN}},
    {"capturing promotion on a rook's home square", "r3k3/1P6/8/8/8/8/8/4K3", WHITE, 13, {6, 1, 7, 0, ROOK, KNIGHT}},
    {"black capturing promotion on h1", "4k3/8/8/8/8/8/6p1/4K2R", BLACK, 14, {1, 6, 0, 7, ROOK, QUEEN}},
    {"rook takes rook on both home squares", "r3k3/8/8/8/8/8/8/R3K3", WHITE, 15, {0, 0, 7, 0, ROOK, 0}},
    {"rook leaves h1", "4k3/8/8/8/8/8/8/4K2R", WHITE, 5, {0, 7, 4, 7, EMPTY, 0}},
    {"king steps from its home square", "4k3/8/8/8/8/8/8/4K3", WHITE, 3, {0, 4, 1, 3, EMPTY, 0}},
    {"king steps elsewhere", "4k3/8/8/8/8/3K4/8/8", WHITE, 3, {2, 3, 3, 4, EMPTY, 0}},
    {"black king takes", "8/8/8/8/8/8/3k4/2B1K3", BLACK, 6, {1, 3, 0, 2, BISHOP, 0}},
    {"king onto a rook's home square", "4k3/8/8/8/8/8/6K1/8", WHITE, 8, {1, 6, 0, 7, EMPTY, 0}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RoundTrip. Without it a failing case would be printed as raw bytes.
void PrintTo(const RoundTrip& t, std::ostream* os) { *os << t.name; }

class MakeUnmake : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(MakeUnmake, RestoresEverythingAndKeepsMirrorsInStep) {
    const RoundTrip& t = GetParam();
    if (*t.placement)
        setBoard(t.placement, t.side, t.ply);
    else
        startPosition();
    // startPosition takes no side or ply, so the table's values are applied here for both kinds of
    // set-up. The checksum stays valid because it encodes only the squares.
    pos.sideToMove = t.side;
    pos.ply = t.ply;
    // A history entry from an earlier move must survive the pair.
    addChecksum();
    // Checking the set-up first keeps a mistake in a table entry from being taken for a fault of
    // makeMove.
    ASSERT_EQ(mirrorFaults(), "");
    Snapshot before = snap();

    makeMove(t.move);
    EXPECT_EQ(mirrorFaults(), "") << "after make";
    EXPECT_EQ(pos.ply, t.ply + 1);
    EXPECT_EQ(pos.sideToMove, 1 - t.side);
    // One entry was added by hand above and one by the move.
    EXPECT_EQ(checksumHistoryCount, 2);
    // The moving piece is looked up in the snapshot, since its square on the live board is empty
    // by now. A promotion overrides it: for a7a8 with KNIGHT the snapshot holds a pawn, but a
    // knight is expected.
    int promoted = t.move.promote ? t.move.promote : before.p.board[t.move.fromRow][t.move.fromCol].piece;
    EXPECT_EQ(pos.board[t.move.toRow][t.move.toCol].piece, promoted);
    EXPECT_EQ(pos.board[t.move.toRow][t.move.toCol].colour, t.side);
    EXPECT_EQ(pos.board[t.move.fromRow][t.move.fromCol].piece, EMPTY);

    unmakeMove(t.move);
    // The comparison includes the history, so the move's own entry must be gone while the one
    // added beforehand is still there, unchanged.
    EXPECT_EQ(differences(before, snap()), "") << "after unmake";
}

// GoogleTest accepts only letters, digits and underscores in these names and requires them to be
// distinct. Other characters become underscores, so "rook's" turns into "rook_s"; two case names
// must not differ in punctuation alone.
INSTANTIATE_TEST_SUITE_P(Moves, MakeUnmake, ::testing::ValuesIn(roundTrips),
                         [](const ::testing::TestParamInfo<RoundTrip>& info) {
                             std::string n;
                             for (const char* p = info.param.name; *p; p++)
                                 n += (isalnum((unsigned char)*p) ? *p : '_');
                             return n;
                         });

TEST(MakeMove, DoubleStepRecordsItsFileAndTheHistory) {
    startPosition();
    Checksum start = pos.checksum;
    Snapshot before = snap();
    Move m{1, 4, 3, 4, EMPTY, 0};
    makeMove(m);
    EXPECT_EQ(pos.ippawn, 4);
    // The flag holds the ply at which the step was played, 1, not the 2 that the counter shows
    // after the move.
    EXPECT_EQ(pos.whiteEpFlags[4], 1);
    EXPECT_EQ(pos.ply, 2);
    EXPECT_EQ(pos.sideToMove, BLACK);
    ASSERT_EQ(checksumHistoryCount, 1);
    // A row takes four bytes with two squares in each, the even column in the high half. For e4,
    // row 3 and column 4, that is byte 4 * 3 + 4 / 2 = 14, high half; f2 shares its byte with e2
    // and sits in the low half.
    EXPECT_EQ(checksumHistoryEntry(0).bytes[4 * 3 + 2] >> 4, 1);  // white pawn on e4
    EXPECT_EQ(checksumHistoryEntry(0).bytes[4 * 1 + 2] >> 4, 0);  // e2 empty
    EXPECT_EQ(checksumHistoryEntry(0).bytes[4 * 1 + 2] & 15, 1);  // f2 untouched
    unmakeMove(m);
    EXPECT_EQ(differences(before, snap()), "");
    EXPECT_EQ(memcmp(&pos.checksum, &start, sizeof start), 0);
    EXPECT_EQ(checksumHistoryCount, 0);
    EXPECT_EQ(pos.board[3][4].piece, EMPTY);
}

TEST(MakeMove, CastlingSetsThreeFlagsAtThePlyAndUnmakeClearsThem) {
    setBoard("r3k2r/8/8/8/8/8/8/R3K2R", WHITE, 9);
    Move m{0, 4, 0, 6, EMPTY, 0};
    makeMove(m);
    EXPECT_EQ(pos.board[0][5].piece, ROOK);
    EXPECT_EQ(pos.board[0][5].colour, WHITE);
    EXPECT_EQ(pos.board[0][7].piece, EMPTY);
    // The flags receive the ply of the castling move itself, 9, although the counter has already
    // gone on. The rook on a1 has not moved, so its flag stays 0.
    EXPECT_EQ(pos.whiteCastled, 9);
    EXPECT_EQ(pos.whiteRookHMoved, 9);
    EXPECT_EQ(pos.whiteKingMoved, 9);
    EXPECT_EQ(pos.whiteRookAMoved, 0);
    EXPECT_EQ(pos.whiteKingCol, 6);
    unmakeMove(m);
    EXPECT_EQ(pos.whiteCastled, 0);
    EXPECT_EQ(pos.whiteRookHMoved, 0);
    EXPECT_EQ(pos.whiteKingMoved, 0);
    EXPECT_EQ(pos.board[0][7].piece, ROOK);
}

// One move ends two castling rights: the white rook leaves a1 and the black rook is taken on a8.
// Unmake has to clear both flags, the opponent's included.
TEST(MakeMove, CaptureOnARookHomeSquareSetsBothFlags) {
    setBoard("r3k3/8/8/8/8/8/8/R3K3", WHITE, 15);
    Move m{0, 0, 7, 0, ROOK, 0};
    makeMove(m);
    EXPECT_EQ(pos.whiteRookAMoved, 15);
    EXPECT_EQ(pos.blackRookAMoved, 15);
    unmakeMove(m);
    EXPECT_EQ(pos.whiteRookAMoved, 0);
    EXPECT_EQ(pos.blackRookAMoved, 0);
}

TEST(MakeMove, FlagsAlreadySetAreKeptThroughAPair) {
    // An earlier rook move set the flag at ply 3; a later capture on the
    // same home square must neither overwrite it nor clear it on unmake.
    setBoard("r3k3/8/8/8/8/8/8/R3K3", WHITE, 15);
    // The value 3 differs from the move's ply 15, which is how an overwritten flag would show. The
    // snapshot is taken after these two assignments, so they are part of what must come back.
    pos.blackRookAMoved = 3;
    pos.whiteKingMoved = -1;  // castling right absent from the set-up
    Snapshot before = snap();
    Move m{0, 0, 7, 0, ROOK, 0};
    makeMove(m);
    EXPECT_EQ(pos.blackRookAMoved, 3);
    EXPECT_EQ(pos.whiteRookAMoved, 15);
    unmakeMove(m);
    EXPECT_EQ(differences(before, snap()), "");
}

// The en-passant capture is only possible after the double step, so both
// are played and taken back in order; each unmake restores the position
// after the move before it, the file that was open included.
TEST(MakeMove, EnPassantPairsRestoreTheOpenFile) {
    // The side in each case is the one that makes the double step, and the opponent then captures.
    // The victim's row is given separately because the captured pawn does not stand on the square
    // the capture lands on.
    struct Case {
        const char* placement;
        int side;
        Move step, capture;
        int victimRow;
    } cases[] = {
        {"4k3/3p4/8/4P3/8/8/8/4K3", BLACK, {6, 3, 4, 3, EMPTY, 0}, {4, 4, 5, 3, EP_CAPTURE, 0}, 4},
        {"4k3/8/8/8/5p2/8/6P1/4K3", WHITE, {1, 6, 3, 6, EMPTY, 0}, {3, 5, 2, 6, EP_CAPTURE, 0}, 3},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.placement);
        setBoard(t.placement, t.side, 20);
        Snapshot start = snap();
        makeMove(t.step);
        ASSERT_EQ(pos.ippawn, t.step.fromCol);
        // A second snapshot is needed between the two moves: taking back the capture must return
        // to this point, with the file open again, and not to the start.
        Snapshot afterStep = snap();
        // The side that has just made the double step is the one that loses the pawn.
        int victimSide = t.side;
        int sumBefore = pos.materialSum[victimSide];

        makeMove(t.capture);
        EXPECT_EQ(mirrorFaults(), "");
        EXPECT_EQ(pos.board[t.victimRow][t.capture.toCol].piece, EMPTY);
        // The sum must fall by the pawn's table value on the square where it stood. In the first
        // case that is d5, [4][3], while the capturing pawn lands on d6, [5][3]; using the landing
        // square would subtract the wrong entry.
        EXPECT_EQ(pos.materialSum[victimSide],
                  sumBefore - pieceSquareTable[victimSide][PAWN][t.victimRow][t.capture.toCol]);
        // The right lasts for a single reply, so the capture closes the file, and taking the
        // capture back must open it again.
        EXPECT_EQ(pos.ippawn, -1);

        unmakeMove(t.capture);
        EXPECT_EQ(differences(afterStep, snap()), "");
        EXPECT_EQ(pos.ippawn, t.step.fromCol);
        EXPECT_EQ(pos.board[t.victimRow][t.capture.toCol].piece, PAWN);
        EXPECT_EQ(pos.board[t.victimRow][t.capture.toCol].colour, victimSide);
        EXPECT_EQ(pos.board[t.capture.toRow][t.capture.toCol].piece, EMPTY);

        unmakeMove(t.step);
        EXPECT_EQ(differences(start, snap()), "");
    }
}

TEST(MakeMove, PromotionJoinsTheNewPieceBoard) {
    setBoard("4k3/P7/8/8/8/8/8/4K3", WHITE, 11);
    int sum = pos.materialSum[WHITE];
    Move m{6, 0, 7, 0, EMPTY, KNIGHT};
    makeMove(m);
    EXPECT_EQ(pos.board[7][0].piece, KNIGHT);
    // Bit 56 is a8, 8 * 7 + 0. The pawn must vanish from a7 without appearing on the pawn board at
    // a8.
    EXPECT_TRUE(pieceBoard[KNIGHT][WHITE] & squareMask[56]);
    EXPECT_FALSE(pieceBoard[PAWN][WHITE] & squareMask[56]);
    // The pawn's table value on a7 is replaced by the knight's value on a8, a net gain of 194.
    // These literals tie the test to the evaluation tables, so retuning those entries means
    // changing this line.
    EXPECT_EQ(pos.materialSum[WHITE], sum - 106 + 300);
    unmakeMove(m);
    EXPECT_EQ(pos.board[6][0].piece, PAWN);
    EXPECT_EQ(pos.materialSum[WHITE], sum);
}

// A line of play and its exact reversal, checking the mirrors at every ply.
TEST(MakeMove, LongLineUnwindsToTheStart) {
    startPosition();
    Snapshot start = snap();
    // The moves depend on each other and must stay in order. They include double steps, captures
    // by both sides and castling on either wing; the captured piece codes have to match what
    // stands on the target square at that point.
    const Move line[] = {
        {1, 4, 3, 4, 0, 0},    {6, 3, 4, 3, 0, 0},    {3, 4, 4, 3, PAWN, 0}, {7, 3, 4, 3, PAWN, 0},
        {0, 6, 2, 5, 0, 0},    {6, 4, 4, 4, 0, 0},    {0, 5, 1, 4, 0, 0},    {7, 1, 5, 2, 0, 0},
        {0, 4, 0, 6, 0, 0},    {7, 2, 3, 6, 0, 0},    {1, 1, 2, 1, 0, 0},    {7, 4, 7, 2, 0, 0},
        {0, 2, 1, 1, 0, 0},    {4, 3, 2, 5, KNIGHT, 0}, {1, 4, 2, 5, QUEEN, 0}, {3, 6, 2, 5, BISHOP, 0},
    };
    std::vector<Snapshot> trail;
    for (const Move& m : line) {
        // Element i is the position before move i, so it is also what taking back move i has to
        // produce.
        trail.push_back(snap());
        makeMove(m);
        ASSERT_EQ(mirrorFaults(), "") << "after " << trail.size() << " moves";
    }
    // The line starts at ply 1, so the ninth and twelfth moves, the two castlings, leave 9 and 12
    // in these flags.
    EXPECT_EQ(pos.whiteCastled, 9);
    EXPECT_EQ(pos.blackCastled, 12);
    // The cast to a signed int lets the index fall to -1 and end the loop; an unsigned one would
    // wrap round instead.
    for (int i = (int)(sizeof line / sizeof line[0]) - 1; i >= 0; i--) {
        unmakeMove(line[i]);
        ASSERT_EQ(differences(trail[i], snap()), "") << "taking back move " << i + 1;
    }
    EXPECT_EQ(differences(start, snap()), "");
}

TEST(Checksum, CodesAndLayout) {
    startPosition();
    // Row 0: R N B Q K B N R -> 7 3 5 9 11 5 3 7; row 7 the black codes.
    const uint8_t row0[4] = {0x73, 0x59, 0xB5, 0x37};
    // A white piece is coded as twice its number minus one and a black piece as twice its number,
    // with 0 for an empty square. The rook is number 4, giving 7 and 8; the queen is 5, giving 9
    // and 10, the A in 0x6A.
    const uint8_t row7[4] = {0x84, 0x6A, 0xC6, 0x48};
    EXPECT_EQ(memcmp(pos.checksum.bytes, row0, 4), 0);
    EXPECT_EQ(memcmp(pos.checksum.bytes + 28, row7, 4), 0);
    // Bytes 4 to 7 are the second rank, full of white pawns with code 1, and bytes 24 to 27 the
    // seventh, with black pawns of code 2. The sixteen bytes between them are the four empty rows.
    for (int k = 4; k < 8; k++) EXPECT_EQ(pos.checksum.bytes[k], 0x11);
    for (int k = 24; k < 28; k++) EXPECT_EQ(pos.checksum.bytes[k], 0x22);
    for (int k = 8; k < 24; k++) EXPECT_EQ(pos.checksum.bytes[k], 0);
}

TEST(Checksum, UpdateSquareCodeLeavesTheOtherHalf) {
    startPosition();
    pos.board[0][1].piece = EMPTY;  // b1: the low half of byte 0
    // The code is read from the board, so the square has to be changed before this call. Only the
    // knight's half is cleared: 0x73 becomes 0x70.
    updateSquareCode(0, 1);
    EXPECT_EQ(pos.checksum.bytes[0], 0x70);
    pos.board[0][0] = {BLACK, QUEEN};  // a1: the high half
    updateSquareCode(0, 0);
    EXPECT_EQ(pos.checksum.bytes[0], 0xA0);
}

TEST(Repetitions, KnightDanceCountsOnlyPositionsWithTheSameSideToMove) {
    startPosition();
    // The current position counts as one occurrence even with an empty history.
    EXPECT_EQ(countRepetitions(), 1);
    const Move dance[4] = {{0, 6, 2, 5, 0, 0}, {7, 6, 5, 5, 0, 0}, {2, 5, 0, 6, 0, 0}, {5, 5, 7, 6, 0, 0}};
    for (const Move& m : dance) makeMove(m);
    // Four moves restore the initial board, but its first occurrence came from the set-up, which
    // records nothing. The second and third rounds add one recorded occurrence each.
    EXPECT_EQ(countRepetitions(), 1);  // the start is not in the history
    for (const Move& m : dance) makeMove(m);
    EXPECT_EQ(countRepetitions(), 2);
    for (const Move& m : dance) makeMove(m);
    EXPECT_EQ(countRepetitions(), 3);
    clearChecksumHistory();
    EXPECT_EQ(countRepetitions(), 1);
}

TEST(Repetitions, OddDistancesAreNotCompared) {
    startPosition();
    Checksum a = pos.checksum, b = pos.checksum;
    // Byte 9 covers c3 and d3, so this flips one bit in the code of c3 and makes the two checksums
    // differ.
    b.bytes[9] ^= 0x10;
    // Checksums are pushed without moving a piece, so arbitrary sequences can be built. Meanwhile
    // the stored checksum need not describe the board, and a mirror check in between would report
    // it.
    auto push = [](const Checksum& c) {
        pos.checksum = c;
        addChecksum();
    };
    push(a);
    push(a);
    EXPECT_EQ(countRepetitions(), 1);  // fewer than three entries
    clearChecksumHistory();
    push(a);
    push(b);
    push(a);
    push(a);  // equal entries at distances 1 and 3 only
    // Counting back from the newest entry, the others are a, b, a. Distance 2, the only even one,
    // holds b, so nothing is added to the current occurrence.
    EXPECT_EQ(countRepetitions(), 1);
    push(a);  // now a stands at distances 2 and 4 as well
    // Going back, the older entries are now a, a, b, a. Distances 2 and 4 match, and with the
    // current position that makes three; the equal neighbour at distance 1 has the other side to
    // move and is not counted.
    EXPECT_EQ(countRepetitions(), 3);
    clearChecksumHistory();
}

TEST(Repetitions, HistoryGrowsPastItsFirstChunk) {
    startPosition();
    const Move dance[4] = {{0, 6, 2, 5, 0, 0}, {7, 6, 5, 5, 0, 0}, {2, 5, 0, 6, 0, 0}, {5, 5, 7, 6, 0, 0}};
    for (int i = 0; i < 1500; i++) makeMove(dance[i % 4]);
    EXPECT_EQ(checksumHistoryCount, 1500);
    // The round of four moves is played 1500 / 4 = 375 times, and each round ends in the initial
    // position with one entry for it. The newest entry is the current position, so it is already
    // among the 375.
    EXPECT_EQ(countRepetitions(), 375);
    // Moves are taken back from the last to the first, using the same index rule as when they were
    // made, so each unmake meets the position its move produced.
    for (int i = 1499; i >= 0; i--) unmakeMove(dance[i % 4]);
    EXPECT_EQ(checksumHistoryCount, 0);
    EXPECT_EQ(mirrorFaults(), "");
}

}  // namespace
