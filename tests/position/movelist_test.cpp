// Move list semantics: order of insertion, the tail, filtering, copying.
#include <gtest/gtest.h>

#include <vector>

#include "bitboard/bitboard.h"
#include "position/movelist.h"
#include "position/position.h"

using namespace korvel;

namespace {

// Builds a move whose fromRow is n, so walk can name each node by that one number. mv(6) gives {6,
// 7, 8, 9, 0, 0}, which lies partly off the board; that does no harm here because these tests
// store, copy and compare such moves without playing them.
Move mv(int n) { return Move{n, n + 1, n + 2, n + 3, 0, 0}; }

// Walks exactly count nodes from head, as every reader does, and checks
// that the last one reached is the tail.
std::vector<int> walk(const MoveList& l) {
    std::vector<int> v;
    const MoveNode* n = l.head;
    // The count ends the walk, not a null next pointer. With an empty list the loop body does not
    // run, so neither head nor tail is looked at.
    for (int i = 0; i < l.count; i++) {
        v.push_back(n->move.fromRow);
        if (i == l.count - 1) {
            EXPECT_EQ(n, l.tail) << "tail is not the last node";
        }
        n = n->next;
    }
    return v;
}

using V = std::vector<int>;

TEST(MoveList, FrontAndBackInsertionOrder) {
    MoveList a, b, c;
    // Each front insertion puts the new move before the older ones, so adding 1, 2, 3 reads back
    // as 3, 2, 1.
    for (int i = 1; i <= 3; i++) addMove(a, mv(i));
    for (int i = 1; i <= 3; i++) appendMove(b, mv(i));
    EXPECT_EQ(walk(a), (V{3, 2, 1}));
    EXPECT_EQ(walk(b), (V{1, 2, 3}));
    // A front insertion into an empty list has to set the tail as well, or the append that follows
    // would have no node to link behind. The list then grows as 1, then 1 2, then 0 1 2, then 0 1
    // 2 3.
    addMove(c, mv(1));
    EXPECT_EQ(c.count, 1);
    EXPECT_EQ(c.head, c.tail);
    appendMove(c, mv(2));
    addMove(c, mv(0));
    appendMove(c, mv(3));
    EXPECT_EQ(walk(c), (V{0, 1, 2, 3}));
    clearMoveList(a);
    clearMoveList(b);
    clearMoveList(c);
}

TEST(MoveList, RemoveFirstAndClear) {
    // The live count covers nodes of all lists, so the test compares with the count at its start
    // and not with zero.
    long live = liveMoveNodes();
    MoveList l;
    removeFirstMove(l);  // empty: nothing happens
    EXPECT_EQ(l.count, 0);
    addMove(l, mv(1));
    removeFirstMove(l);
    EXPECT_EQ(l.count, 0);
    appendMove(l, mv(5));  // the emptied list takes new nodes at once
    appendMove(l, mv(6));
    removeFirstMove(l);
    EXPECT_EQ(walk(l), (V{6}));
    clearMoveList(l);
    EXPECT_EQ(l.count, 0);
    EXPECT_EQ(liveMoveNodes(), live);
}

TEST(MoveList, MovesEqualLooksAtAllSixFields) {
    Move a{1, 2, 3, 4, 0, QUEEN}, b = a;
    EXPECT_EQ(movesEqual(a, b), 1);
    // Each pass changes one field of a fresh copy, so a comparison that skips a field fails with
    // that field's number.
    for (int f = 0; f < 6; f++) {
        Move c = a;
        (&c.fromRow)[f] += 1;
        EXPECT_EQ(movesEqual(a, c), 0) << "field " << f;
    }
    Move s;
    setMove(s, 1, 2, 3, 4, 0, QUEEN);
    EXPECT_EQ(movesEqual(a, s), 1);
}

TEST(MoveList, CopyAppendsInOrderAndLeavesTheSourceAlone) {
    MoveList src, dst, empty;
    for (int i = 1; i <= 4; i++) appendMove(src, mv(i));
    copyMoveList(dst, src);
    EXPECT_EQ(walk(dst), (V{1, 2, 3, 4}));
    EXPECT_EQ(walk(src), (V{1, 2, 3, 4}));
    EXPECT_NE(dst.head, src.head);
    clearMoveList(dst);
    copyMoveList(dst, empty);
    EXPECT_EQ(dst.count, 0);
    const long live = liveMoveNodes();
    MoveList old = src;
    copyMoveList(src, src);  // onto itself: a fresh copy, the old nodes are the owner's
    EXPECT_EQ(walk(src), (V{1, 2, 3, 4}));
    EXPECT_NE(src.head, old.head);
    clearMoveList(src);
    // The owner gives the old nodes back itself.
    EXPECT_EQ(walk(old), (V{1, 2, 3, 4}));
    clearMoveList(old);
    EXPECT_EQ(liveMoveNodes(), live - 4);
}

struct FilterCase {
    const char* name;
    // Selects what is compared with value: 0 toRow, 1 toCol, 2 fromRow, 3 fromCol, 4 the piece
    // standing on the from-square, 5 promote. Other numbers leave the list as it is.
    int criterion;
    int value;
    // Indexes into filterMoves6 of the moves that must remain, in list order.
    V kept;
};

// Moves whose fields differ per criterion; the piece on each from-square
// comes from the initial position.
std::vector<Move> filterMoves6() {
    return {
        {1, 4, 3, 4, 0, 0},       // pawn e2e4
        {0, 6, 2, 5, 0, 0},       // knight g1f3
        {1, 3, 3, 3, 0, 0},       // pawn d2d4
        {0, 1, 2, 2, 0, 0},       // knight b1c3
        {1, 0, 2, 0, 0, QUEEN},   // pawn (promote field only for the filter)
        {0, 1, 2, 0, 0, 0},       // knight b1a3
    };
}

// GoogleTest finds this overload by argument type and prints the case name with a failure in place
// of the raw bytes of the struct.
void PrintTo(const FilterCase& t, std::ostream* os) { *os << t.name; }

class Filter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(Filter, KeepsMatchesInOrderAndFixesTheTail) {
    const FilterCase& t = GetParam();
    // Criterion 4 reads the global board, so the position must be set before filtering.
    setInitialPosition();
    long live = liveMoveNodes();
    MoveList l;
    for (const Move& m : filterMoves6()) appendMove(l, m);
    filterMoves(l, t.criterion, t.value);
    std::vector<int> got;
    const MoveNode* n = l.head;
    std::vector<Move> all = filterMoves6();
    for (int i = 0; i < l.count; i++) {
        // Turns each remaining node back into its index. The six moves all differ, so a node
        // matches one k at most.
        for (int k = 0; k < 6; k++)
            if (movesEqual(all[k], n->move)) got.push_back(k);
        if (i == l.count - 1) {
            EXPECT_EQ(n, l.tail);
        }
        n = n->next;
    }
    EXPECT_EQ(got, t.kept);
    // Nodes that were filtered out must go back to the pool: when one of six moves is kept, the
    // live count is one above the start.
    EXPECT_EQ(liveMoveNodes(), live + (long)t.kept.size());
    // A following append links behind the last kept node.
    appendMove(l, Move{7, 7, 7, 7, 0, 0});
    EXPECT_EQ(l.tail->move.fromRow, 7);
    EXPECT_EQ((int)walk(l).size(), (int)t.kept.size() + 1);
    EXPECT_EQ(walk(l).back(), 7);
    clearMoveList(l);
}

// The cases cover the places where relinking differs. Keeping only index 0 moves the tail back
// over five nodes, fromCol 1 drops the first three so the head moves to index 3, and noneMatch
// leaves an empty list that must still accept the append.
INSTANTIATE_TEST_SUITE_P(
    Criteria, Filter,
    ::testing::Values(FilterCase{"toRow", 0, 2, {1, 3, 4, 5}}, FilterCase{"toColTailRemoved", 1, 4, {0}},
                      FilterCase{"toColMiddle", 1, 0, {4, 5}}, FilterCase{"fromRow", 2, 0, {1, 3, 5}},
                      FilterCase{"fromColHeadRemoved", 3, 1, {3, 5}}, FilterCase{"movingPiece", 4, KNIGHT, {1, 3, 5}},
                      FilterCase{"movingPawn", 4, PAWN, {0, 2, 4}}, FilterCase{"promote", 5, QUEEN, {4}},
                      FilterCase{"noneMatch", 0, 6, {}}, FilterCase{"unknownCriterion", 6, 0, {0, 1, 2, 3, 4, 5}},
                      FilterCase{"negativeCriterion", -1, 0, {0, 1, 2, 3, 4, 5}}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

TEST(MoveList, FilterOnAnEmptyListAndTheMovingPieceReadAtCallTime) {
    setInitialPosition();
    MoveList l;
    filterMoves(l, 0, 0);
    EXPECT_EQ(l.count, 0);
    appendMove(l, Move{0, 6, 2, 5, 0, 0});
    pos.board[0][6].piece = BISHOP;  // the board decides, not the move
    filterMoves(l, 4, KNIGHT);
    EXPECT_EQ(l.count, 0);
    // The position is global, so the bishop put on the knight's square is removed again for
    // whatever test runs next in this process.
    setInitialPosition();
}

TEST(MoveList, PoolReusesNodesWithoutGrowing) {
    MoveList l;
    for (int i = 0; i < 10000; i++) appendMove(l, mv(i % 7));
    long live = liveMoveNodes();
    clearMoveList(l);
    EXPECT_EQ(liveMoveNodes(), live - 10000);
    for (int i = 0; i < 10000; i++) addMove(l, mv(i % 7));
    EXPECT_EQ(l.count, 10000);
    // The last move added stands in front: 9999 % 7 is 3.
    EXPECT_EQ(walk(l).front(), 9999 % 7);
    clearMoveList(l);
}

}  // namespace
