// The static evaluation, the king shelter, the legal-move test and the
// search clock.
#include <gtest/gtest.h>

#include "../support/position_state.h"

#include <chrono>
#include <cstring>
#include <vector>

#include "base/clock.h"
#include "base/settings.h"
#include "bitboard/bitboard.h"
#include "eval/evaluate.h"
#include "eval/tables.h"
#include "movegen/attack.h"
#include "movegen/movegen.h"
#include "notation/fen.h"
#include "position/makemove.h"
#include "position/movelist.h"
#include "position/position.h"

using namespace korvel;

namespace {

class Evaluation : public ::testing::Test {
protected:
    void SetUp() override {
        static bool tablesReady = false;
        if (!tablesReady) {
            initBitboardTables();
            tablesReady = true;
        }
        resetSettings();
        setInitialPosition();
        setInitialBitboards();
        initEvalTables();
        computeMaterialSums();
        rebuildChecksum();
        clearChecksumHistory();
        refreshGameState();
        abortSearch = 0;
        searchStartMs = clockMs();
    }
    void TearDown() override {
        clearChecksumHistory();
        resetSettings();
        abortSearch = 0;
    }
    void load(const char* fen) { ASSERT_EQ(loadFen(fen), 1) << fen; }
};

// The moves of the side to move, as the matrix generator lists them.
int legalMoveCount() {
    MoveList list;
    generateMatrixMoves(list, 0);
    int n = list.count;
    clearMoveList(list);
    return n;
}

using State = PositionState;
inline State state() { return capturePositionState(); }
inline bool sameState(const State& a, const State& b) { return a == b; }

// hasLegalMove must agree with the matrix generator at every node of the
// tree, and leave the position exactly as it found it.
void compareTree(int depth, long& nodes, long& noMoveNodes) {
    State before = state();
    int count = legalMoveCount();
    ASSERT_EQ(hasLegalMove(), count > 0 ? 1 : 0) << "ply " << pos.ply;
    ASSERT_TRUE(sameState(before, state()));
    nodes++;
    if (count == 0) noMoveNodes++;
    if (depth == 0) return;
    MoveList list;
    generateMatrixMoves(list, 0);
    std::vector<Move> moves;
    for (MoveNode* n = list.head; moves.size() < (size_t)list.count; n = n->next) moves.push_back(n->move);
    clearMoveList(list);
    for (const Move& m : moves) {
        makeMove(m);
        compareTree(depth - 1, nodes, noMoveNodes);
        unmakeMove(m);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST_F(Evaluation, HasLegalMoveAgreesWithTheGeneratorEverywhere) {
    const struct {
        const char* fen;
        int depth;
    } cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 3},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 2},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 4},
        {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 3},
        {"8/8/1k6/2b5/2pP4/8/5K2/8 b - d3 0 1", 4},
        {"8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1", 4},
        {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", 3},
        // Mates and stalemates close to the root.
        {"6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", 3},
        {"7k/8/6K1/5Q2/8/8/8/8 w - - 0 1", 3},
    };
    long nodes = 0, noMoveNodes = 0;
    for (const auto& c : cases) {
        load(c.fen);
        compareTree(c.depth, nodes, noMoveNodes);
        ASSERT_FALSE(HasFatalFailure()) << c.fen;
    }
    EXPECT_GT(noMoveNodes, 0);  // the trees do reach mates and stalemates
}

TEST_F(Evaluation, HasLegalMoveSpecialCases) {
    const struct {
        const char* fen;
        int expected;
    } cases[] = {
        // En passant is White's only move, with the pawn off the king's lines.
        {"k5r1/8/4p3/3pP3/8/5n2/8/7K w - d6 0 2", 1},
        // The same board without the right: stalemate.
        {"k5r1/8/4p3/3pP3/8/5n2/8/7K w - - 0 2", 0},
        // Checked by a pawn that has just stepped twice.
        {"8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1", 1},
        // Mated: only castling would be left, and a king in check may not
        // castle (the rook on d1 would even shield the king on c1).
        {"1k6/8/8/8/8/8/7r/R3K2r w Q - 0 1", 0},
        // The rook is the only piece that could move. Pinned on a diagonal
        // it has no move (stalemate); free, or pinned on its file, it has.
        {"k7/8/8/8/7b/1b5b/r4R2/4K3 w - - 0 1", 0},
        {"k7/8/8/8/8/1b5b/r4R2/4K3 w - - 0 1", 1},
        {"k3r3/8/8/8/8/1b5b/r3R2r/4K3 w - - 0 1", 1},
        // A back-rank mate and a lone stalemated king.
        {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 b - - 0 1", 1},
        {"3R2k1/5ppp/8/8/8/8/5PPP/6K1 b - - 0 1", 0},
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 0},
    };
    for (const auto& c : cases) {
        load(c.fen);
        EXPECT_EQ(hasLegalMove(), c.expected) << c.fen;
        EXPECT_EQ(legalMoveCount() > 0 ? 1 : 0, c.expected) << c.fen;
    }
}

TEST_F(Evaluation, InitialPositionIsLevel) {
    long long calls = evalCount;
    EXPECT_EQ(evaluate(WHITE), 0);
    EXPECT_EQ(evaluate(BLACK), 0);
    EXPECT_EQ(evalCount, calls + 2);
    EXPECT_EQ(kingShelter(WHITE), -5);
    EXPECT_EQ(kingShelter(BLACK), -5);
}

TEST_F(Evaluation, MateScoresBeforeAnythingElse) {
    // Fool's mate: White to move is mated, a queen and pawns behind in
    // placement terms but that no longer matters.
    load("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3");
    EXPECT_EQ(evaluate(WHITE), -MATE_SCORE);
    EXPECT_EQ(evaluate(BLACK), MATE_SCORE);
    load("3R2k1/5ppp/8/8/8/8/5PPP/6K1 b - - 0 1");
    EXPECT_EQ(evaluate(BLACK), -MATE_SCORE);
    EXPECT_EQ(evaluate(WHITE), MATE_SCORE);
}

TEST_F(Evaluation, StalemateScoreFollowsTheGameStrengths) {
    load("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");
    const struct {
        int white, black, forWhite, forBlack;
    } cases[] = {
        {9, 0, -DRAW_SCORE, -DRAW_SCORE},  // nobody more than 10 behind
        {0, 0, -DRAW_SCORE, -DRAW_SCORE},
        {0, 11, DRAW_SCORE, -DRAW_SCORE},
        {0, 10, -DRAW_SCORE, -DRAW_SCORE},
        {30, 19, -DRAW_SCORE, DRAW_SCORE},
        {30, 20, -DRAW_SCORE, -DRAW_SCORE},
    };
    for (const auto& c : cases) {
        pos.whiteStrength = c.white;
        pos.blackStrength = c.black;
        EXPECT_EQ(evaluate(WHITE), c.forWhite) << c.white << " v " << c.black;
        EXPECT_EQ(evaluate(BLACK), c.forBlack) << c.white << " v " << c.black;
    }
}

TEST_F(Evaluation, ThirdRepetitionIsADraw) {
    const Move cycle[4] = {{0, 6, 2, 5, 0, 0}, {7, 6, 5, 5, 0, 0}, {2, 5, 0, 6, 0, 0}, {5, 5, 7, 6, 0, 0}};
    for (int round = 0; round < 3; round++) {
        for (const Move& m : cycle) makeMove(m);
        // The start position is not in the history: twice after two rounds.
        EXPECT_EQ(countRepetitions(), round + 1);
        EXPECT_EQ(evaluate(WHITE), round < 2 ? 0 : -DRAW_SCORE);
    }
    pos.blackStrength = 11 + pos.whiteStrength;
    EXPECT_EQ(evaluate(WHITE), DRAW_SCORE);
    EXPECT_EQ(evaluate(BLACK), -DRAW_SCORE);
}

// With both kings off their home rows and no castling rights, the shelter
// terms cancel and the castling term is White's -15: what remains beside
// the material is the doubled-pawn term.
int doubledTerm(int side) {
    int castling = side == WHITE ? -15 : 15;
    return evaluate(side) - (pos.materialSum[side] - pos.materialSum[1 - side]) - castling;
}

TEST_F(Evaluation, DoubledPawns) {
    const struct {
        const char* fen;
        int forWhite, forBlack;
    } cases[] = {
        {"8/4k3/8/8/4P3/4P3/3K4/8 w - - 0 1", -10, 10},
        {"8/4k3/8/4P3/4P3/4P3/3K4/8 w - - 0 1", -20, 20},
        {"8/3kp3/4p3/8/8/8/3K4/8 w - - 0 1", 10, -10},
        // Both doubled on one file: each side counts only its own.
        {"8/3kp3/4p3/8/4P3/4P3/3K4/8 w - - 0 1", -10, -10},
        // Different files add up.
        {"8/3kp3/4p3/8/P3P3/P3P3/3K4/8 w - - 0 1", -20, 0},
        {"8/3k4/8/8/8/8/3K4/8 w - - 0 1", 0, 0},
    };
    for (const auto& c : cases) {
        load(c.fen);
        EXPECT_EQ(doubledTerm(WHITE), c.forWhite) << c.fen;
        EXPECT_EQ(doubledTerm(BLACK), c.forBlack) << c.fen;
    }
}

TEST_F(Evaluation, CastlingTerm) {
    // The board stays the initial one, so the score is the castling term.
    const struct {
        int whiteCastled, whiteFlag, blackCastled, blackFlag, forWhite;
    } cases[] = {
        {9, 9, 0, 0, 31},      // early castle, Black's rights intact
        {9, 9, 12, 12, 31},    // both castled: only White's bonus counts
        {25, 25, 0, 0, 20},    // late castle: no extra
        {19, 19, 0, 0, 21},
        {0, 0, 14, 14, -26},   // Black castled
        {0, 5, 0, 0, -15},     // White lost the rights without castling
        {0, 5, 0, 7, -15},     // both lost them: only White's penalty
        {0, 0, 0, 7, 15},      // Black lost them
        {9, 9, 0, 7, 31 + 15}, // White castled, Black lost its rights
    };
    for (const auto& c : cases) {
        pos.whiteCastled = c.whiteCastled;
        pos.whiteKingMoved = c.whiteFlag;
        pos.blackCastled = c.blackCastled;
        pos.blackRookAMoved = c.blackFlag;
        EXPECT_EQ(evaluate(WHITE), c.forWhite) << c.whiteCastled << "/" << c.whiteFlag << " " << c.blackCastled << "/"
                                               << c.blackFlag;
        EXPECT_EQ(evaluate(BLACK), -c.forWhite);
    }
}

TEST_F(Evaluation, KingShelter) {
    const struct {
        const char* fen;
        int white, black;
    } cases[] = {
        // King off the home row: 30 whatever the pawns.
        {"4k3/5ppp/8/8/8/4K3/PPPPPPPP/8 w - - 0 1", 30, -5},
        {"8/4k3/8/8/8/8/PPPPPPPP/4K3 w - - 0 1", -5, 30},
        // f-g-h group, also for the king on e1.
        {"6k1/5pp1/7p/8/8/7P/5PP1/6K1 w - - 0 1", -3, -3},
        {"6k1/6pp/5p2/8/8/5P2/6PP/6K1 w - - 0 1", -1, -1},
        {"6k1/6p1/5p1p/8/8/5P1P/6P1/6K1 w - - 0 1", 1, 1},
        {"6k1/5p1p/6p1/8/8/6P1/5P1P/6K1 w - - 0 1", 1, 1},
        {"6k1/6pp/8/8/8/8/6PP/4K3 w - - 0 1", 3, 3},
        {"6k1/8/8/8/8/8/8/7K w - - 0 1", 20, 20},
        // a-b-c group.
        {"1k6/1pp5/p7/8/8/P7/1PP5/1K6 w - - 0 1", -3, -3},
        {"1k6/1pp5/8/8/8/8/1PP5/K7 w - - 0 1", 20, 20},
        {"1k6/p1p5/1p6/8/8/1P6/P1P5/1K6 w - - 0 1", 1, 1},
        {"1k6/pp6/2p5/8/8/2P5/PP6/1K6 w - - 0 1", -1, -1},
        {"1k6/p1p5/8/8/8/8/P1P5/1K6 w - - 0 1", 20, 20},
        // b-c-d group.
        {"2k5/2pp4/1p6/8/8/1P6/2PP4/2K5 w - - 0 1", -3, -3},
        {"3k4/1p1p4/2p5/8/8/2P5/1P1P4/3K4 w - - 0 1", 7, 7},
        {"2k5/1pp5/3p4/8/8/3P4/1PP5/2K5 w - - 0 1", 3, 3},
        {"2k5/1p1p4/8/8/8/8/1P1P4/2K5 w - - 0 1", 20, 20},
        {"2k5/1ppp4/8/8/8/8/1PPP4/2K5 w - - 0 1", -5, -5},
        // The opponent's pawns give no shelter.
        {"4k3/6PP/8/8/8/8/6pp/4K3 w - - 0 1", 20, 20},
    };
    for (const auto& c : cases) {
        load(c.fen);
        EXPECT_EQ(kingShelter(WHITE), c.white) << c.fen;
        EXPECT_EQ(kingShelter(BLACK), c.black) << c.fen;
    }
    // The term enters the score with the shelters of both kings.
    load("6k1/8/8/8/8/8/5PPP/6K1 w - - 0 1");
    int material = pos.materialSum[WHITE] - pos.materialSum[BLACK];
    EXPECT_EQ(evaluate(WHITE), material - 15 + 5 + 20);
}

TEST_F(Evaluation, TimeCheckRaisesTheStopFlag) {
    searchTime = 0;
    searchStartMs = clockMs() - 100000;
    EXPECT_EQ(evaluate(WHITE), 0);
    EXPECT_EQ(abortSearch, 0);

    searchTime = 1000;
    searchStartMs = clockMs();
    evaluate(WHITE);
    EXPECT_EQ(abortSearch, 0);

    searchStartMs = clockMs() - 1500;
    EXPECT_EQ(evaluate(WHITE), 0);  // the evaluation itself goes on
    EXPECT_EQ(abortSearch, 1);

    // Only the search clears the flag.
    searchStartMs = clockMs();
    evaluate(WHITE);
    EXPECT_EQ(abortSearch, 1);
}

TEST_F(Evaluation, StageTimersOnlyGrow) {
    mateSeconds = repetitionSeconds = doubledPawnSeconds = castleSeconds = evalSeconds = 0;
    load("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    for (int i = 0; i < 20000; i++) evaluate(i & 1);
    EXPECT_GE(mateSeconds, 0);
    EXPECT_GE(castleSeconds, 0);
    EXPECT_GE(evalSeconds, mateSeconds);
    EXPECT_LT(evalSeconds, 60.0);
}

// The cost of the legal-move test in a middlegame position. Run with
// --gtest_also_run_disabled_tests --gtest_filter='*HasLegalMoveCost*'.
TEST_F(Evaluation, DISABLED_HasLegalMoveCost) {
    const char* fens[] = {
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "r1bq1rk1/pp2bppp/2n1pn2/2pp4/3P4/2PBPN2/PP1N1PPP/R1BQ1RK1 w - - 0 9",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "4k3/8/8/8/8/8/3q4/4K3 w - - 0 1",
        "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3",
    };
    const char* names[] = {"Kiwipete, White", "closed middlegame", "Kiwipete, Black", "in check", "mated"};
    for (int k = 0; k < 5; k++) {
        load(fens[k]);
        if (k == 2) pos.sideToMove = BLACK;
        const int calls = 1000000;
        int found = 0;
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; i++) found += hasLegalMove();
        auto t1 = std::chrono::steady_clock::now();
        double ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / calls;
        printf("hasLegalMove, %s: %.1f ns/call (%d found)\n", names[k], ns, found);
    }
}

}  // namespace
