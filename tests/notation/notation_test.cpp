// Move text: the coordinate and algebraic readers and writers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bitboard/bitboard.h"
#include "eval/tables.h"
#include "movegen/movegen.h"
#include "notation/fen.h"
#include "notation/notation.h"
#include "position/makemove.h"
#include "position/movelist.h"
#include "position/position.h"

using namespace korvel;

namespace {

// The squares-and-masks tables are built once per process, while the evaluation tables are built
// again on each call. Position set-up comes after this, because the material sums are computed
// from tables prepared here. The checksum history is global and outlives a test, so it is emptied
// as well.
void setUpTables() {
    static bool ready = false;
    if (!ready) {
        initBitboardTables();
        ready = true;
    }
    initEvalTables();
    clearChecksumHistory();
}

// The board is filled first because the bitboards, material sums and checksum are derived from it.
// The game state is refreshed last, when those mirrors already agree with the board.
void startPosition() {
    setUpTables();
    setInitialPosition();
    setInitialBitboards();
    computeMaterialSums();
    rebuildChecksum();
    refreshGameState();
}

// A failed ASSERT returns from this helper alone: the calling test goes on with whatever position
// is then set up. The result 1 is demanded because a line that stops early gives 0 even though its
// board is loaded. Loading leaves the history as it is, so callers get an empty one from the
// clearing here.
void fenPosition(const char* fen) {
    setUpTables();
    ASSERT_EQ(loadFen(fen), 1) << fen;
    clearChecksumHistory();
}

// The moves are copied out of the linked list and the list is released before returning. Callers
// can therefore make moves and recurse while holding a plain vector, with no list nodes left
// alive. The walk is bounded by the list's count, not by a null link.
std::vector<Move> legalMoves() {
    MoveList list;
    generateMatrixMoves(list, 0);
    std::vector<Move> moves;
    MoveNode* n = list.head;
    for (int i = 0; i < list.count; i++, n = n->next) moves.push_back(n->move);
    clearMoveList(list);
    return moves;
}

// Twelve bytes leave room for eleven characters and the terminator; a full promotion such as
// "exd8=Q#" takes eight bytes.
std::string algebraic(Move m) {
    char buf[12];
    moveToAlgebraic(m, buf);
    return buf;
}

// Six bytes are exactly enough for two squares, a promotion letter and the terminator, as in
// "a7b8q".
std::string coordinate(Move m) {
    char buf[6];
    moveToCoordinate(m, buf);
    return buf;
}

// Make/unmake may leave any colour on an empty square: compare pieces only.
bool sameBoard(const Position& a, const Position& b) {
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) {
            const Square &x = a.board[r][c], &y = b.board[r][c];
            if (x.piece != y.piece || (x.piece != EMPTY && x.colour != y.colour)) return false;
        }
    // Beyond the board this compares side, ply, open en-passant file, checksum and sums. Castling
    // flags, king squares and statistics are not compared, so a difference in those goes unnoticed
    // here.
    return a.sideToMove == b.sideToMove && a.ply == b.ply && a.ippawn == b.ippawn &&
           !memcmp(a.checksum.bytes, b.checksum.bytes, sizeof a.checksum.bytes) &&
           a.materialSum[0] == b.materialSum[0] && a.materialSum[1] == b.materialSum[1];
}

// Raw numbers are printed because a reader's failure value, such as a fromRow of -1 or -2, has no
// square name.
std::string show(Move m) {
    return std::to_string(m.fromRow) + "," + std::to_string(m.fromCol) + "->" + std::to_string(m.toRow) + "," +
           std::to_string(m.toCol) + " p" + std::to_string(m.piece) + " q" + std::to_string(m.promote);
}

// Together these cover castling for both sides, en-passant rights already open on d3, and pawns
// one step from promotion with pieces beside their path to capture.
const char* const PERFT_POSITIONS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "8/8/1k6/2b5/2pP4/8/5K2/8 b - d3 0 1",
    "8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1",
    "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
};

// Every legal move written and read back is the same move, in both
// notations, and writing leaves the position as it was.
void roundTrip(int depth, int* checked) {
    // The list is taken once, before the loop, since the recursion below changes the global
    // position while the moves are still being visited.
    std::vector<Move> moves = legalMoves();
    // This copy serves the whole loop. From the second move on, comparing against it also checks
    // that the preceding make, recursion and unmake brought the position back.
    Position before = pos;
    int historyBefore = checksumHistoryCount;
    for (const Move& m : moves) {
        std::string text = algebraic(m);
        ASSERT_TRUE(sameBoard(before, pos)) << text;
        ASSERT_EQ(historyBefore, checksumHistoryCount);
        // The text is read in the same position it was written for; short forms such as "Nbd2" can
        // be resolved only against the moves legal there.
        Move back = parseAlgebraicMove(text.c_str());
        ASSERT_TRUE(movesEqual(back, m)) << text << ": " << show(m) << " read back as " << show(back);

        Move coord = parseCoordinateMove(coordinate(m).c_str());
        coord.piece = m.piece;  // the loop fills the captured piece from the board
        ASSERT_TRUE(movesEqual(coord, m)) << coordinate(m);
        (*checked)++;
        if (depth > 1) {
            // A failed ASSERT in the recursive call leaves that level only, so the unmake below
            // still runs and this level keeps a valid position. From the initial position depth 2
            // checks 20 + 20 * 20 = 420 moves.
            makeMove(m);
            roundTrip(depth - 1, checked);
            unmakeMove(m);
        }
    }
}

}  // namespace

TEST(Notation, EveryLegalMoveRoundTripsInThePerftPositions) {
    for (const char* fen : PERFT_POSITIONS) {
        fenPosition(fen);
        int checked = 0;
        roundTrip(2, &checked);
        // With an empty move list the loop would check nothing and still pass, so a minimum count
        // is required.
        EXPECT_GT(checked, 20) << fen;
    }
}

// Rows and columns count from zero, so "e2e4" becomes {1, 4, 3, 4}. One extra character is
// tolerated after the squares, two are not. On a promotion an absent or unknown letter means a
// queen, and the letter's case does not matter.
TEST(Notation, CoordinateReader) {
    struct Case {
        const char* fen;
        const char* text;
        Move want;
    } cases[] = {
        {nullptr, "e2e4", {1, 4, 3, 4, 0, 0}},
        {nullptr, "e2e4x", {1, 4, 3, 4, 0, 0}},
        // A promotion letter counts only for a pawn reaching its last row.
        {nullptr, "e2e4q", {1, 4, 3, 4, 0, 0}},
        {nullptr, "g1f3q", {0, 6, 2, 5, 0, 0}},
        {nullptr, "a9a1", {-1, 0, 0, 0, 0, 0}},
        {nullptr, "i2i4", {-1, 0, 0, 0, 0, 0}},
        {nullptr, "e2e", {-1, 0, 0, 0, 0, 0}},
        {nullptr, "e2e4qq", {-1, 0, 0, 0, 0, 0}},
        {nullptr, "E2e4", {-1, 0, 0, 0, 0, 0}},
        {nullptr, "e0e4", {-1, 0, 0, 0, 0, 0}},
        {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8", {6, 0, 7, 0, 0, QUEEN}},
        {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8n", {6, 0, 7, 0, 0, KNIGHT}},
        {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8R", {6, 0, 7, 0, 0, ROOK}},
        {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8b", {6, 0, 7, 0, 0, BISHOP}},
        {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8x", {6, 0, 7, 0, 0, QUEEN}},
        {"4k3/8/8/8/8/8/p7/4K3 b - - 0 1", "a2a1", {1, 0, 0, 0, 0, QUEEN}},
    };
    for (const Case& c : cases) {
        if (c.fen)
            fenPosition(c.fen);
        else
            startPosition();
        Move got = parseCoordinateMove(c.text);
        // For a rejected text only fromRow is compared; the other fields carry no meaning then.
        if (c.want.fromRow == -1)
            EXPECT_EQ(got.fromRow, -1) << c.text;
        else
            EXPECT_TRUE(movesEqual(got, c.want)) << c.text << ": " << show(got);
    }
}

TEST(Notation, AlgebraicReader) {
    const char* start = nullptr;
    const char* knights = "4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1";
    const char* promotion = "3r3k/4P1pp/8/8/8/8/8/4K3 w - - 0 1";
    const char* castling = "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1";
    // The reader reports failure through fromRow: -1 when no move fits the text, -2 when more than
    // one does. Both are negative, which lets the check below tell them from a real move by sign.
    const Move none = {-1, 0, 0, 0, 0, 0}, ambiguous = {-2, 0, 0, 0, 0, 0};
    struct Case {
        const char* fen;
        const char* text;
        Move want;  // none, ambiguous, or the move read
    } cases[] = {
        {start, "e4", {1, 4, 3, 4, 0, 0}},
        {start, "Nf3", {0, 6, 2, 5, 0, 0}},
        {start, "Nf3+!", {0, 6, 2, 5, 0, 0}},
        // E is no piece letter: any piece, to e4, from row 2.
        {start, "E2e4", {1, 4, 3, 4, 0, 0}},
        {start, "Nf6", none},
        {start, "e9", none},
        {start, "e5", none},
        // A lowercase non-file letter keeps every pawn move to the row.
        {start, "z3", ambiguous},
        {start, "3", none},
        // Short words: what is not there reads as absent.
        {start, "", none},
        {start, "e", none},
        {start, "Q", none},
        {start, "K+", none},
        {start, "Nx", none},
        {start, "x", none},
        {start, "Ngf3abcdefg", {0, 6, 2, 5, 0, 0}},  // 11 characters: the tail is no clue
        {start, "Ngf3abcdefgh", none}, // 12: too long to read
        // Castling words are taken at face value; the legality test comes later.
        {start, "O-O", {0, 4, 0, 6, 0, 0}},
        {start, "0-0-0", {0, 4, 0, 2, 0, 0}},
        {castling, "o-o", {7, 4, 7, 6, 0, 0}},
        {castling, "O-O-O", {7, 4, 7, 2, 0, 0}},
        {start, "O-O+", none},
        {start, "0-0-0#", none},
        {knights, "Nd2", ambiguous},
        {knights, "Nbd2", {0, 1, 1, 3, 0, 0}},
        {knights, "Nfd2", {2, 5, 1, 3, 0, 0}},
        {knights, "N3d2", {2, 5, 1, 3, 0, 0}},
        {promotion, "exd8=Q#", {6, 4, 7, 3, ROOK, QUEEN}},
        {promotion, "exd8=N", {6, 4, 7, 3, ROOK, KNIGHT}},
        {promotion, "e8=R", {6, 4, 7, 4, 0, ROOK}},
        {promotion, "e8=B+", {6, 4, 7, 4, 0, BISHOP}},
        // Without "=" every promotion of that pawn move stays: ambiguous.
        {promotion, "e8", ambiguous},
        {promotion, "e8Q", ambiguous},
        {promotion, "e8=", ambiguous},
    };
    for (const Case& c : cases) {
        if (c.fen)
            fenPosition(c.fen);
        else
            startPosition();
        // The count is taken after the set-up, so a difference afterwards can come only from the
        // reader. It has to hold on the failing texts too, since an early return could skip the
        // release.
        long nodes = liveMoveNodes();
        Move got = parseAlgebraicMove(c.text);
        EXPECT_EQ(liveMoveNodes(), nodes) << "list not released for " << c.text;
        if (c.want.fromRow < 0)
            EXPECT_EQ(got.fromRow, c.want.fromRow) << '"' << c.text << '"';
        else
            EXPECT_TRUE(movesEqual(got, c.want)) << c.text << ": " << show(got);
    }
}

// The marks follow from the position after the move. With the king on h8 behind its own pawns, a
// queen on d8 mates ("#"), a rook on e8 checks but can be taken by the d8 rook ("+"), and a knight
// on d8 gives no check.
TEST(Notation, AlgebraicWriter) {
    struct Case {
        const char* fen;
        Move move;  // piece and promote as the generator gives them
        const char* want;
    } cases[] = {
        {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", {0, 1, 1, 3, 0, 0}, "Nbd2"},
        {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", {2, 5, 1, 3, 0, 0}, "Nfd2"},
        {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", {0, 1, 2, 2, 0, 0}, "Nc3"},
        // The file does not decide between a1 and a5; the rank does.
        {"4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", {0, 0, 2, 0, 0, 0}, "R1a3"},
        {"4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", {4, 0, 2, 0, 0, 0}, "R5a3"},
        // Two rooks on one rank: the file decides.
        {"4k3/8/8/8/8/8/4K3/R6R w - - 0 1", {0, 0, 0, 3, 0, 0}, "Rad1"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", {4, 4, 5, 3, EP_CAPTURE, 0}, "exd6"},
        {"r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4", {4, 7, 6, 5, PAWN, 0}, "Qxf7#"},
        {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", {0, 0, 7, 0, 0, 0}, "Ra8+"},
        // Castling carries no mark, not even when it gives check.
        {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", {0, 4, 0, 6, 0, 0}, "O-O"},
        {"r3k3/8/8/8/8/8/8/4K3 b q - 0 1", {7, 4, 7, 2, 0, 0}, "O-O-O"},
        {"3r3k/4P1pp/8/8/8/8/8/4K3 w - - 0 1", {6, 4, 7, 3, ROOK, QUEEN}, "exd8=Q#"},
        {"3r3k/4P1pp/8/8/8/8/8/4K3 w - - 0 1", {6, 4, 7, 3, ROOK, KNIGHT}, "exd8=N"},
        {"3r3k/4P1pp/8/8/8/8/8/4K3 w - - 0 1", {6, 4, 7, 4, 0, ROOK}, "e8=R+"},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", {0, 4, 1, 4, 0, 0}, "Ke2"},
    };
    for (const Case& c : cases) {
        fenPosition(c.fen);
        Position before = pos;
        EXPECT_EQ(algebraic(c.move), c.want) << c.fen;
        EXPECT_TRUE(sameBoard(before, pos));
        // The set-up left the history empty, so an entry left behind by a trial move inside the
        // writer would show here.
        EXPECT_EQ(checksumHistoryCount, 0);
    }
}

// No position is set up, so the text has to come from the move alone. Promotion letters are lower
// case for both sides, and the captured piece leaves no trace: {6, 0, 7, 1, ROOK, QUEEN} gives
// "a7b8q".
TEST(Notation, CoordinateWriter) {
    EXPECT_EQ(coordinate(Move{1, 4, 3, 4, 0, 0}), "e2e4");
    EXPECT_EQ(coordinate(Move{0, 0, 7, 7, 0, 0}), "a1h8");
    EXPECT_EQ(coordinate(Move{6, 0, 7, 1, ROOK, QUEEN}), "a7b8q");
    EXPECT_EQ(coordinate(Move{6, 0, 7, 0, 0, ROOK}), "a7a8r");
    EXPECT_EQ(coordinate(Move{1, 7, 0, 7, 0, KNIGHT}), "h2h1n");
    EXPECT_EQ(coordinate(Move{1, 7, 0, 6, 0, BISHOP}), "h2g1b");
}
