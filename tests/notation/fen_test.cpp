// Reading positions from Forsyth-Edwards Notation.
#include <gtest/gtest.h>

#include "../support/position_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/output.h"
#include "bitboard/bitboard.h"
#include "eval/tables.h"
#include "movegen/attack.h"
#include "movegen/movegen.h"
#include "notation/fen.h"
#include "position/makemove.h"
#include "position/position.h"

using namespace korvel;

namespace {

const char* START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

void newGame() {
    static bool tablesReady = false;
    if (!tablesReady) {
        initBitboardTables();
        tablesReady = true;
    }
    setInitialPosition();
    setInitialBitboards();
    initEvalTables();
    computeMaterialSums();
    rebuildChecksum();
    clearChecksumHistory();
    refreshGameState();
}

using State = PositionState;
inline State state() { return capturePositionState(); }
inline bool sameState(const State& a, const State& b) { return a == b; }

// Every mirror describes the board, and the kings stand where they are
// recorded.
void expectConsistent() {
    Bitboard pieces[7][2], colours[2];
    memcpy(pieces, pieceBoard, sizeof pieces);
    memcpy(colours, colourBoard, sizeof colours);
    rebuildBitboards();
    EXPECT_EQ(memcmp(pieces, pieceBoard, sizeof pieces), 0);
    EXPECT_EQ(memcmp(colours, colourBoard, sizeof colours), 0);
    int sums[2] = {pos.materialSum[0], pos.materialSum[1]};
    computeMaterialSums();
    EXPECT_EQ(sums[0], pos.materialSum[0]);
    EXPECT_EQ(sums[1], pos.materialSum[1]);
    Checksum c = computeChecksum();
    EXPECT_EQ(memcmp(c.bytes, pos.checksum.bytes, 32), 0);
    EXPECT_EQ(pos.board[pos.whiteKingRow][pos.whiteKingCol].piece, KING);
    EXPECT_EQ(pos.board[pos.whiteKingRow][pos.whiteKingCol].colour, WHITE);
    EXPECT_EQ(pos.board[pos.blackKingRow][pos.blackKingCol].piece, KING);
    EXPECT_EQ(pos.board[pos.blackKingRow][pos.blackKingCol].colour, BLACK);
}

// One row of the board as FEN letters, '.' for an empty square.
std::string rowText(int row) {
    std::string s;
    for (int c = 0; c < 8; c++) {
        const Square& q = pos.board[row][c];
        s += q.piece == EMPTY ? '.' : (q.colour == WHITE ? "?PNBRQK"[q.piece] : "?pnbrqk"[q.piece]);
    }
    return s;
}

class FenReader : public ::testing::Test {
protected:
    void SetUp() override {
        newGame();
        outStream = open_memstream(&buffer, &size);
    }
    void TearDown() override {
        fclose(outStream);
        free(buffer);
        outStream = stdout;
        clearChecksumHistory();
    }
    // What has been printed since the last call.
    std::string printed() {
        fflush(outStream);
        std::string s(buffer, size);
        fclose(outStream);
        free(buffer);
        buffer = nullptr;
        outStream = open_memstream(&buffer, &size);
        return s;
    }
    char* buffer = nullptr;
    size_t size = 0;
};

TEST_F(FenReader, StartPositionIsANewGame) {
    State fresh = state();
    pos.sideToMove = BLACK;
    ASSERT_EQ(loadFen(START), 1);
    EXPECT_TRUE(sameState(fresh, state()));
    EXPECT_EQ(pos.ply, 1);
    EXPECT_EQ(pos.whiteMoveCount, 20);
    EXPECT_EQ(printed(), "");
}

TEST_F(FenReader, PlyFromTheFullMoveNumber) {
    const struct {
        const char* tail;
        int result, ply;
    } cases[] = {
        {"b - - 0 30", 1, 60},
        {"w - - 0 30", 1, 59},
        {"b - - 0 1", 1, 2},
        {"w - - 12 7xyz", 1, 13},
        // Nonsense numbers cannot push ply below 1 or overflow it.
        {"w - - 0 0", 1, 1},
        {"b - - 0 0", 1, 2},
        {"w - - 0 -5", 1, 1},
        {"w - - 0 abc", 1, 1},
        {"b - - 0 99999999999999999999", 1, 2000000},
        {"w - - 0 1073741824", 1, 1999999},
        // A missing number reads as move 1.
        {"b - - 0", 0, 2},
    };
    for (const auto& c : cases) {
        std::string fen = std::string("4k3/8/8/8/8/8/8/4K3 ") + c.tail;
        EXPECT_EQ(loadFen(fen.c_str()), c.result) << fen;
        EXPECT_EQ(pos.ply, c.ply) << fen;
    }
}

TEST_F(FenReader, CastlingField) {
    // Flags in the order whiteKing, whiteRookA, whiteRookH, blackKing,
    // blackRookA, blackRookH; 0 is allowed, -1 not.
    const struct {
        const char* fen;
        int flags[6];
    } cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", {0, 0, 0, 0, 0, 0}},
        {"r3k2r/8/8/8/8/8/8/R3K2R w Kq - 0 1", {0, -1, 0, 0, 0, -1}},
        {"r3k2r/8/8/8/8/8/8/R3K2R w qK - 0 1", {0, -1, 0, 0, 0, -1}},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQx - 0 1", {-1, -1, -1, -1, -1, -1}},
        {"r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1", {-1, -1, -1, -1, -1, -1}},
        // A right needs its king and rook at home.
        {"r3k2r/8/8/8/8/8/4K3/R6R w KQkq - 0 1", {-1, -1, -1, 0, 0, 0}},
        {"r3k3/7r/8/8/8/8/8/R3K2R w KQkq - 0 1", {0, 0, 0, 0, 0, -1}},
        {"r3k2r/8/8/8/8/8/8/r3K2R w KQkq - 0 1", {0, -1, 0, 0, 0, 0}},
        {"r3k2r/8/8/8/8/8/8/R3K1NR w KQkq - 0 1", {0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(loadFen(c.fen), 1) << c.fen;
        int flags[6] = {pos.whiteKingMoved, pos.whiteRookAMoved, pos.whiteRookHMoved,
                        pos.blackKingMoved, pos.blackRookAMoved, pos.blackRookHMoved};
        for (int i = 0; i < 6; i++) EXPECT_EQ(flags[i], c.flags[i]) << c.fen << " flag " << i;
    }
    EXPECT_EQ(setCastlingRights("KQx"), 0);
    EXPECT_EQ(setCastlingRights("-"), 1);

    // A king on e2 given the right to castle must not be able to "castle"
    // along its row.
    ASSERT_EQ(loadFen("4k3/8/8/8/8/8/4K2R/8 w K - 0 1"), 1);
    Move slide{1, 4, 1, 6, 0, 0};
    EXPECT_EQ(isLegalMove(slide), 0);
    EXPECT_EQ(pos.whiteMoveCount, 17);  // no castling among them
}

TEST_F(FenReader, Rows) {
    const struct {
        const char* row;
        int result;
        const char* placed;
    } cases[] = {
        {"3p4", 1, "...p...."},
        {"rnbqkbnr", 1, "rnbqkbnr"},
        {"PNBRQK2", 1, "PNBRQK.."},
        {"9", 1, "........"},
        {"0p7", 1, "p......."},
        {"7pXYZ", 1, ".......p"},  // nothing after the eighth square is read
        // A digit run counts as one number: a big one just ends the row.
        {"p99999999999999999999", 1, "p......."},
        {"p2147483647", 1, "p......."},
        {"ppp", 0, "ppp....."},
        {"", 0, "........"},
        {"2x5", 0, "........"},
        {"3 4", 0, "........"},
    };
    for (const auto& c : cases) {
        clearPosition();
        EXPECT_EQ(setupRow(c.row, 3), c.result) << c.row;
        EXPECT_EQ(rowText(3), c.placed) << c.row;
    }

    // Through the reader: the message, and the reading goes on.
    ASSERT_EQ(loadFen("4k3/8/8/8/ppp/8/8/4K3 w - - 0 1"), 1);
    EXPECT_EQ(printed(), "ERROR SETTING UP ROW\n");
    EXPECT_EQ(rowText(3), "ppp.....");
    EXPECT_EQ(rowText(0), "....K...");
    expectConsistent();
    ASSERT_EQ(loadFen("4k3/8/9/8/8/3P4/8/4K3 w - - 0 1"), 1);
    EXPECT_EQ(printed(), "");
    EXPECT_EQ(rowText(2), "...P....");
}

TEST_F(FenReader, EnPassantField) {
    EXPECT_EQ(setEnPassantFile("-"), 1);
    EXPECT_EQ(setEnPassantFile("x3"), 0);
    EXPECT_EQ(setEnPassantFile(""), 0);

    const struct {
        const char* fen;
        int ippawn, ply, whiteFlag, blackFlag;  // flags of that file
    } cases[] = {
        {"4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1", 4, 2, 1, 0},
        {"4k3/8/8/4p3/8/8/8/4K3 w - e6 0 12", 4, 23, 0, 22},
        // White to move with a real right: Black's step was at least ply 2.
        {"4k3/8/8/4p3/8/8/8/4K3 w - e6 0 1", 4, 3, 0, 2},
        {"4k3/8/8/8/4P3/8/8/4K3 b - e9 0 1", 4, 2, 1, 0},  // the rank is not read
        // Bogus rights are dropped: no pawn, the wrong side's pawn, a
        // square behind the pawn occupied, the wrong side to move.
        {"4k3/8/8/8/8/8/8/4K3 b - e3 0 1", -1, 2, 0, 0},
        {"4k3/8/8/8/4p3/8/8/4K3 b - e3 0 1", -1, 2, 0, 0},
        {"4k3/8/8/8/4P3/8/4N3/4K3 b - e3 0 1", -1, 2, 0, 0},
        {"4k3/8/8/8/4P3/4N3/8/4K3 b - e3 0 1", -1, 2, 0, 0},
        {"4k3/8/8/8/4P3/8/8/4K3 w - e3 0 1", -1, 1, 0, 0},
        {"4k3/8/8/4p3/8/8/8/4K3 w - - 0 1", -1, 1, 0, 0},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(loadFen(c.fen), 1) << c.fen;
        EXPECT_EQ(pos.ippawn, c.ippawn) << c.fen;
        EXPECT_EQ(pos.ply, c.ply) << c.fen;
        for (int f = 0; f < 8; f++) {
            EXPECT_EQ(pos.whiteEpFlags[f], f == 4 ? c.whiteFlag : 0) << c.fen;
            EXPECT_EQ(pos.blackEpFlags[f], f == 4 ? c.blackFlag : 0) << c.fen;
        }
    }
}

TEST_F(FenReader, EnPassantRightSurvivesMakeAndUnmake) {
    for (const char* fen : {"4k3/8/8/3Pp3/8/8/8/4K3 w - e6 0 1", "4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 7"}) {
        ASSERT_EQ(loadFen(fen), 1);
        const bool white = pos.sideToMove == WHITE;
        Move ep = white ? Move{4, 3, 5, 4, EP_CAPTURE, 0} : Move{3, 3, 2, 4, EP_CAPTURE, 0};
        Move kingStep = white ? Move{0, 4, 0, 3, 0, 0} : Move{7, 4, 7, 3, 0, 0};
        EXPECT_EQ(isLegalMove(ep), 1) << fen;
        State before = state();
        makeMove(kingStep);
        unmakeMove(kingStep);
        EXPECT_TRUE(sameState(before, state())) << fen;
        EXPECT_EQ(pos.ippawn, 4) << fen;
        EXPECT_EQ(isLegalMove(ep), 1) << fen;
        // And the capture itself comes back whole.
        makeMove(ep);
        EXPECT_EQ(pos.board[white ? 4 : 3][4].piece, EMPTY);
        unmakeMove(ep);
        EXPECT_TRUE(sameState(before, state())) << fen;
    }
    // The counts of a published position whose right is set by the FEN.
    ASSERT_EQ(loadFen("8/8/1k6/2b5/2pP4/8/5K2/8 b - d3 0 1"), 1);
    EXPECT_EQ(perft(1), 15u);
    EXPECT_EQ(perft(3), 1928u);
}

TEST_F(FenReader, LineThatStopsEarlyStillSetsUpTheBoard) {
    const struct {
        const char* fen;
        int side, ply, whiteKingFlag, ippawn, moves;
    } cases[] = {
        // Placement and side only.
        {"4k3/8/8/8/8/8/8/R3K3 b", BLACK, 2, -1, -1, 5},
        {"4k3/8/8/8/8/8/8/R3K3 b ", BLACK, 2, -1, -1, 5},
        // Placement only: White to move by default.
        {"4k3/8/8/8/8/8/8/R3K3", WHITE, 1, -1, -1, 15},
        {"4k3/8/8/8/8/8/8/R3K3 ", WHITE, 1, -1, -1, 15},
        // The four fields of an EPD line (castling long is a move).
        {"4k3/8/8/8/8/8/8/R3K3 w Q -", WHITE, 1, 0, -1, 16},
        {"4k3/8/8/8/4P3/8/8/R3K3 b Q e3", BLACK, 2, 0, 4, 5},
        {"4k3/8/8/8/8/8/8/R3K3 w Q - 0", WHITE, 1, 0, -1, 16},
    };
    for (const auto& c : cases) {
        pos.sideToMove = 1 - c.side;
        EXPECT_EQ(loadFen(c.fen), 0) << c.fen;
        EXPECT_EQ(pos.sideToMove, c.side) << c.fen;
        EXPECT_EQ(pos.ply, c.ply) << c.fen;
        EXPECT_EQ(pos.whiteKingMoved, c.whiteKingFlag) << c.fen;
        EXPECT_EQ(pos.ippawn, c.ippawn) << c.fen;
        EXPECT_EQ(rowText(0), "R...K...") << c.fen;
        EXPECT_EQ(rowText(7), "....k...") << c.fen;
        expectConsistent();
        // The statistics describe the new position too.
        EXPECT_EQ(c.side == WHITE ? pos.whiteMoveCount : pos.blackMoveCount, c.moves) << c.fen;
    }
    EXPECT_EQ(printed(), "");

    // A bad side-to-move field stops the reading with its message; the
    // board still stands, White to move.
    EXPECT_EQ(loadFen("4k3/8/8/8/8/8/8/R3K3 x Q - 0 9"), 0);
    EXPECT_EQ(printed(), "Invalid Field 2 of FEN position\n");
    EXPECT_EQ(pos.sideToMove, WHITE);
    EXPECT_EQ(pos.whiteKingMoved, -1);
    EXPECT_EQ(pos.ply, 1);
    EXPECT_EQ(rowText(0), "R...K...");
    expectConsistent();
}

TEST_F(FenReader, UnplayablePositionsAreRefused) {
    const struct {
        const char* fen;
        const char* why;
    } cases[] = {
        {"8/8/8/8/8/8/8/4K3 w - - 0 1", "each side needs exactly one king"},
        {"4k3/8/8/8/8/8/8/8 b - - 0 1", "each side needs exactly one king"},
        {"4k3/8/8/8/8/8/8/2K1K3 w - - 0 1", "each side needs exactly one king"},
        {"4k2k/8/8/8/8/8/8/4K3 w - - 0 1", "each side needs exactly one king"},
        {"4k2P/8/8/8/8/8/8/4K3 w - - 0 1", "a pawn stands on the first or last rank"},
        {"4k3/8/8/8/8/8/8/p3K3 w - - 0 1", "a pawn stands on the first or last rank"},
        {"4k3/8/8/8/8/8/8/4K2P b - - 0 1", "a pawn stands on the first or last rank"},
        // The side not to move in check: its king could be taken.
        {"4k3/8/8/8/8/8/8/4K2r b - - 0 1", "the side not to move is in check"},
        {"4k3/8/8/8/8/8/8/4R2K w - - 0 1", "the side not to move is in check"},
        {"4k3/3P4/8/8/8/8/8/4K3 w - - 0 1", "the side not to move is in check"},
        // Runs out inside the placement: no kings.
        {"4k3/8/8", "each side needs exactly one king"},
    };
    // Start from a position with history, flags and statistics of its own.
    Move e4{1, 4, 3, 4, 0, 0};
    makeMove(e4);
    refreshGameState();
    for (const auto& c : cases) {
        State before = state();
        EXPECT_EQ(loadFen(c.fen), 0) << c.fen;
        EXPECT_EQ(printed(), std::string("Illegal FEN position, previous position kept: ") + c.why + "\n") << c.fen;
        EXPECT_TRUE(sameState(before, state())) << c.fen;
    }
    EXPECT_EQ(pos.ippawn, 4);
    unmakeMove(e4);

    // In check with the move is a position like any other.
    ASSERT_EQ(loadFen("4k3/8/8/8/8/8/8/4K2r w - - 0 1"), 1);
    EXPECT_EQ(pos.whiteInCheck, 1);
    EXPECT_EQ(printed(), "");
}

TEST_F(FenReader, SetUpLeavesTheHistoryAlone) {
    Move e4{1, 4, 3, 4, 0, 0};
    makeMove(e4);
    ASSERT_EQ(checksumHistoryCount, 1);
    ASSERT_EQ(loadFen("4k3/8/8/8/8/8/8/4K3 w - - 0 1"), 1);
    EXPECT_EQ(checksumHistoryCount, 1);
}

TEST_F(FenReader, OverlongLineIsCut) {
    // The reader keeps 199 characters: the number is cut, not overrun.
    std::string fen = std::string("4k3/8/8/8/8/8/8/4K3 w - - 0 ") + std::string(400, '9');
    EXPECT_EQ(loadFen(fen.c_str()), 1);
    EXPECT_EQ(pos.ply, 1999999);
    // A row longer than a field is cut too.
    std::string row = std::string(150, '0') + "8";
    fen = "4k3/8/8/8/" + row + "/8/8/4K3 w - - 0 1";
    EXPECT_EQ(loadFen(fen.c_str()), 1);
    EXPECT_EQ(printed(), "ERROR SETTING UP ROW\n");
}

}  // namespace
