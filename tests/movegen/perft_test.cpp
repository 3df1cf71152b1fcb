// Move generation against published perft counts, and the two generators
// against each other.
#include <gtest/gtest.h>

#include "../support/position_state.h"
#include "../support/perft_cases.h"

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "bitboard/bbgen.h"
#include "bitboard/bitboard.h"
#include "eval/evaluate.h"
#include "eval/tables.h"
#include "movegen/attack.h"
#include "movegen/movegen.h"
#include "notation/fen.h"
#include "position/makemove.h"
#include "position/position.h"

using namespace korvel;

namespace {

using korvel::testing::PerftCase;
const auto publishedCounts = korvel::testing::publishedPerftCounts;

// Deep counts take seconds in an optimised build; a sanitized build keeps
// to the smaller trees.
unsigned long long leafLimit() { return getenv("KORVEL_SANITIZED") ? 200000ULL : 5000000ULL; }

// The bitboard tables are built once for the process. The evaluation tables and the checksum
// history are renewed at each call, so that no test starts with positions remembered from another.
void setUpTables() {
    static bool ready = false;
    if (!ready) {
        initBitboardTables();
        ready = true;
    }
    initEvalTables();
    clearChecksumHistory();
}

using MoveKey = std::tuple<int, int, int, int, int, int>;

// A set, so order and repeats do not matter here; the order tests below look at the lists
// themselves. The key includes the captured piece, so the generators must agree on that too.
std::set<MoveKey> keys(const MoveList& list) {
    std::set<MoveKey> out;
    MoveNode* n = list.head;
    for (int i = 0; i < list.count; i++, n = n->next)
        out.insert({n->move.fromRow, n->move.fromCol, n->move.toRow, n->move.toCol, n->move.piece, n->move.promote});
    return out;
}

// At every node: matrix moves == bitboard moves that pass the king test,
// bitboard mode 1 == the same set, the cheap legal-move test agrees, and
// make/unmake restores everything.
void crossCheck(int depth, int* nodes) {
    (*nodes)++;
    MoveList matrix, bitboard, checked;
    generateMatrixMoves(matrix, 0);
    generateBitboardMoves(bitboard, 0);
    generateBitboardMoves(checked, 1);
    std::set<MoveKey> legal;
    PositionState before = capturePositionState();
    // The walk ends at the tail node itself and does not rely on what the tail's next holds.
    for (MoveNode* n = bitboard.head; n && legal.size() < 1000; n = n->next) {
        makeMove(n->move);
        // makeMove has passed the turn, so 1 - sideToMove is the side that moved, and its king
        // must not be left attacked.
        if (!inCheck(1 - pos.sideToMove))
            legal.insert({n->move.fromRow, n->move.fromCol, n->move.toRow, n->move.toCol, n->move.piece, n->move.promote});
        unmakeMove(n->move);
        ASSERT_TRUE(capturePositionState() == before);
        if (n == bitboard.tail) break;
    }
    ASSERT_EQ(keys(matrix), legal);
    ASSERT_EQ(keys(checked), legal);
    ASSERT_EQ(hasLegalMove(), matrix.count > 0 ? 1 : 0);
    ASSERT_EQ(pos.checksum.bytes[0], computeChecksum().bytes[0]);
    if (depth > 1) {
        // Copied out first, so that the recursion, which builds and clears lists of its own, runs
        // over plain values rather than list nodes.
        std::vector<Move> moves;
        for (MoveNode* n = matrix.head; n; n = n->next) {
            moves.push_back(n->move);
            if (n == matrix.tail) break;
        }
        for (const Move& m : moves) {
            makeMove(m);
            crossCheck(depth - 1, nodes);
            unmakeMove(m);
            // Checked again after the whole subtree, where a slip at any deeper level would show.
            ASSERT_TRUE(capturePositionState() == before);
        }
    }
    // A MoveList has no destructor, so its nodes have to be given back by hand.
    clearMoveList(matrix);
    clearMoveList(bitboard);
    clearMoveList(checked);
}

}  // namespace

TEST(Perft, PublishedCounts) {
    setUpTables();
    int run = 0;
    for (const PerftCase& c : publishedCounts()) {
        // Cases above the limit are left out, not cut to a smaller depth, since a published count
        // holds for its own depth only.
        if (c.count > leafLimit()) continue;
        ASSERT_EQ(loadFen(c.fen.c_str()), 1) << c.fen;
        clearChecksumHistory();
        EXPECT_EQ(perft(c.depth), c.count) << c.fen << " depth " << c.depth;
        run++;
    }
    // Guards the filter above: a limit or a table that let hardly any case through would otherwise
    // pass without testing anything.
    EXPECT_GT(run, 20);
}

TEST(Perft, GeneratorsAgreeAndMakeUnmakeRestores) {
    setUpTables();
    // The same position may be listed at several depths; the set keeps it once, as crossCheck uses
    // a depth of its own.
    std::set<std::string> fens;
    for (const PerftCase& c : publishedCounts()) fens.insert(c.fen);
    // Each node generates three lists and makes every move, which costs far more than plain perft,
    // hence the shallow depth.
    const int depth = getenv("KORVEL_SANITIZED") ? 2 : 3;
    for (const std::string& fen : fens) {
        ASSERT_EQ(loadFen(fen.c_str()), 1);
        int nodes = 0;
        crossCheck(depth, &nodes);
        // More than the root must have been visited, so the recursion really took place.
        EXPECT_GT(nodes, 1) << fen;
    }
}

TEST(MatrixGenerator, InitialPositionOrder) {
    setUpTables();
    setInitialPosition();
    setInitialBitboards();
    computeMaterialSums();
    rebuildChecksum();
    MoveList list;
    generateMatrixMoves(list, 0);
    std::vector<std::tuple<int, int, int, int>> got;
    for (MoveNode* n = list.head; got.size() < (size_t)list.count; n = n->next)
        got.push_back({n->move.fromRow, n->move.fromCol, n->move.toRow, n->move.toCol});
    // Fixes the order, not just the set: the b1 knight to c3 and a3, the g1 knight to h3 and f3,
    // then the pawns file by file, each with its single step before its double. That makes 4 + 16
    // = 20 moves.
    std::vector<std::tuple<int, int, int, int>> want = {{0, 1, 2, 2}, {0, 1, 2, 0}, {0, 6, 2, 7}, {0, 6, 2, 5}};
    for (int c = 0; c < 8; c++) {
        want.push_back({1, c, 2, c});
        want.push_back({1, c, 3, c});
    }
    EXPECT_EQ(got, want);
    // The list still holds the twenty moves, so a count of 0 shows both that the generator starts
    // a list afresh and that mode 1 gives none of the opening moves.
    generateMatrixMoves(list, 1);
    EXPECT_EQ(list.count, 0);
}

TEST(BitboardGenerator, InitialPositionOrder) {
    setUpTables();
    setInitialPosition();
    setInitialBitboards();
    computeMaterialSums();
    rebuildChecksum();
    // No opening move exposes the king, so mode 1, which leaves out moves that do, must give the
    // same list in the same order as mode 0.
    for (int mode : {0, 1}) {
        MoveList list;
        generateBitboardMoves(list, mode);
        std::vector<std::tuple<int, int, int, int>> got;
        for (MoveNode* n = list.head; got.size() < (size_t)list.count; n = n->next)
            got.push_back({n->move.fromRow, n->move.fromCol, n->move.toRow, n->move.toCol});
        std::vector<std::tuple<int, int, int, int>> want;
        // Unlike the matrix generator, this one lists all single steps, then all double steps, and
        // the knights last, each going to the lower column first.
        for (int c = 0; c < 8; c++) want.push_back({1, c, 2, c});
        for (int c = 0; c < 8; c++) want.push_back({1, c, 3, c});
        want.insert(want.end(), {{0, 1, 2, 0}, {0, 1, 2, 2}, {0, 6, 2, 5}, {0, 6, 2, 7}});
        EXPECT_EQ(got, want) << "mode " << mode;
        clearMoveList(list);
    }
}

namespace {

// Generator 0 is the matrix, anything else the bitboards. The moves are copied from the head on,
// so index 0 is the first move of the list, and the nodes are given back before returning.
std::vector<Move> listOf(int generator, int mode) {
    MoveList list;
    if (generator == 0)
        generateMatrixMoves(list, mode);
    else
        generateBitboardMoves(list, mode);
    std::vector<Move> v;
    for (MoveNode* n = list.head; v.size() < (size_t)list.count; n = n->next) v.push_back(n->move);
    clearMoveList(list);
    return v;
}

}  // namespace

// Promotions, en passant and castling: where each generator puts them.
TEST(Generators, SpecialMoveOrder) {
    setUpTables();
    // White pawn a7, black rook b8: capture-promotions, then push-promotions,
    // each read from the head as bishop, knight, rook, queen.
    ASSERT_EQ(loadFen("1r5k/P7/8/8/8/8/8/4K3 w - - 0 1"), 1);
    std::vector<Move> m = listOf(0, 0);
    ASSERT_GE(m.size(), 8u);
    // Each row holds the target column, the promotion and the captured piece: column 1 is the
    // capture on b8, column 0 the push to a8, which takes nothing.
    int want[8][3] = {{1, BISHOP, ROOK}, {1, KNIGHT, ROOK}, {1, ROOK, ROOK}, {1, QUEEN, ROOK},
                      {0, BISHOP, 0},    {0, KNIGHT, 0},    {0, ROOK, 0},    {0, QUEEN, 0}};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(m[i].toCol, want[i][0]) << i;
        EXPECT_EQ(m[i].promote, want[i][1]) << i;
        EXPECT_EQ(m[i].piece, want[i][2]) << i;
    }
    // The bitboard generator: from the head queen, rook, knight, bishop, the
    // captures (made last) ahead of the pushes.
    m = listOf(1, 0);
    int bb[8][2] = {{1, QUEEN}, {1, ROOK}, {1, KNIGHT}, {1, BISHOP}, {0, QUEEN}, {0, ROOK}, {0, KNIGHT}, {0, BISHOP}};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(m[i].toCol, bb[i][0]) << i;
        EXPECT_EQ(m[i].promote, bb[i][1]) << i;
    }

    // A black pawn on h2 promoting: from the head knight, bishop, rook, queen.
    ASSERT_EQ(loadFen("4k3/8/8/8/8/8/7p/K7 b - - 0 1"), 1);
    m = listOf(0, 0);
    // Knight and bishop stand the other way round than in White's list above.
    int black[4] = {KNIGHT, BISHOP, ROOK, QUEEN};
    for (int i = 0; i < 4; i++) EXPECT_EQ(m[i].promote, black[i]) << i;

    // En passant with pawns on both sides: the bitboard generator puts the
    // capture from the right-hand column ahead of the one from the left.
    ASSERT_EQ(loadFen("4k3/8/8/3PpP2/8/8/8/4K3 w - e6 0 2"), 1);
    m = listOf(1, 0);
    // Makes sure both entries exist before they are read by index.
    ASSERT_GE(m.size(), 2u);
    // Column 5 is the f-pawn and column 3 the d-pawn, both taking towards e6. The piece field
    // holds EP_CAPTURE instead of a pawn, which is how an en-passant move is told from others.
    EXPECT_EQ(m[0].fromCol, 5);
    EXPECT_EQ(m[0].piece, EP_CAPTURE);
    EXPECT_EQ(m[1].fromCol, 3);
    EXPECT_EQ(m[1].piece, EP_CAPTURE);
    // The matrix generator adds White's en-passant captures at the front...
    m = listOf(0, 0);
    EXPECT_EQ(m[0].piece, EP_CAPTURE);
    // ...and appends Black's behind the moves made before them: d3, dxe3,
    // f3, fxe3, then the king's moves.
    ASSERT_EQ(loadFen("4k3/8/8/8/3pPp2/8/8/4K3 b - e3 0 2"), 1);
    m = listOf(0, 0);
    ASSERT_GE(m.size(), 4u);
    // Each row holds the column left, the column reached and the piece field. Both captures end on
    // column 4, the e-file.
    int cols[4][3] = {{3, 3, 0}, {3, 4, EP_CAPTURE}, {5, 5, 0}, {5, 4, EP_CAPTURE}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(m[i].fromCol, cols[i][0]) << i;
        EXPECT_EQ(m[i].toCol, cols[i][1]) << i;
        EXPECT_EQ(m[i].piece, cols[i][2]) << i;
    }
}

TEST(Generators, NoPawnsMeansNoEnPassant) {
    setUpTables();
    ASSERT_EQ(loadFen("4k3/8/8/8/8/8/8/4K2R w K - 0 1"), 1);
    for (const Move& m : listOf(1, 0)) EXPECT_NE(m.piece, EP_CAPTURE);
}

TEST(Castling, NeverOutOfOrThroughCheck) {
    setUpTables();
    struct Case {
        const char* fen;
        // Holds whether castling on either wing is expected: the second case castles queen-side
        // and is true as well.
        bool kingSide;
    } cases[] = {
        {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", true},
        {"4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", true},
        {"4k3/8/8/8/8/8/8/4K2R b K - 0 1", false},  // Black to move: not White's castling
        {"4k3/8/8/8/8/8/6p1/4K2R w K - 0 1", false},  // pawn on g2 attacks f1
        {"4k3/8/8/8/8/8/8/4K2R w - - 0 1", false},    // no right
        {"4k3/8/8/8/1b6/8/8/4K2R w K - 0 1", false},  // in check from b4
        {"4k3/8/8/8/8/8/8/2r1K2R w K - 0 1", false},  // in check along the rank
    };
    for (const Case& c : cases) {
        ASSERT_EQ(loadFen(c.fen), 1) << c.fen;
        bool found = false;
        // Castling is known by a move from column 4 that covers two columns: e1g1 gives 6 - 4 and
        // e1c1 gives 4 - 2. In these positions only kings stand on the e-file, and their other
        // moves cover one column at most.
        for (const Move& m : listOf(0, 0))
            if (m.fromCol == 4 && (m.toCol - m.fromCol == 2 || m.fromCol - m.toCol == 2)) found = true;
        EXPECT_EQ(found, c.kingSide) << c.fen;
        bool bbFound = false;
        for (const Move& m : listOf(1, 1))
            if (m.fromCol == 4 && (m.toCol - m.fromCol == 2 || m.fromCol - m.toCol == 2)) bbFound = true;
        EXPECT_EQ(bbFound, c.kingSide) << c.fen;
    }
}

TEST(RefreshGameState, MateAndStalemate) {
    setUpTables();
    struct Case {
        const char* fen;
        // No moves with the king in check is mate, as in the second case; no moves without check
        // is stalemate, as in the third.
        int moves, inCheck;
    } cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 20, 0},
        {"r1bqkb1r/pppp1Qpp/2n2n2/4p3/2B1P3/8/PPPP1PPP/RNB1K1NR b KQkq - 0 4", 0, 1},
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 0, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(loadFen(c.fen), 1);
        refreshGameState();
        // Only the figures of the side to move are compared, as they are the ones the cases
        // describe.
        int count = pos.sideToMove == WHITE ? pos.whiteMoveCount : pos.blackMoveCount;
        int check = pos.sideToMove == WHITE ? pos.whiteInCheck : pos.blackInCheck;
        EXPECT_EQ(count, c.moves) << c.fen;
        EXPECT_EQ(check, c.inCheck) << c.fen;
    }
    setInitialPosition();
    setInitialBitboards();
    computeMaterialSums();
    refreshGameState();
    EXPECT_EQ(pos.whitePieceCount, 16);
    // With the usual values: eight pawns 8, four minor pieces 12, two rooks 10 and the queen 9
    // make 39; the king is not counted.
    EXPECT_EQ(pos.blackStrength, 39);
}

TEST(Occupancy, FastGatheringMatchesSquareBySquare) {
    setUpTables();
    // A fixed start gives the same 2000 occupancies on every run, so a failure can be repeated. It
    // must not be zero, because the shifts and xors below would then give zero for ever.
    unsigned long long x = 0x9E3779B97F4A7C15ULL;
    for (int i = 0; i < 2000; i++) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        for (int s = 0; s < 64; s++) {
            EXPECT_EQ(gatheredFileOccupancy(x, s % 8), fileOccupancy(x, s % 8));
            EXPECT_EQ(gatheredDiagOccupancyA1H8(x, s), diagOccupancyA1H8(x, s)) << s;
            EXPECT_EQ(gatheredDiagOccupancyA8H1(x, s), diagOccupancyA8H1(x, s)) << s;
            // Stops at the first mismatch; a broken table could otherwise print messages for up to
            // 2000 * 64 squares.
            if (HasFailure()) return;
        }
    }
}
