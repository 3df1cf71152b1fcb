// The strong search from outside: known mates found and scored as mates,
// stalemate and the draw rules seen in the tree, the evaluation's mirror
// symmetry, and the same move with the table kept or cleared.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "strong/eval.h"
#include "strong/movegen.h"
#include "strong/nnue/nnue.h"
#include "strong/tt.h"
#include "strong_fixture.h"

using namespace korvel;
using namespace korvel::strong;
using namespace korvel::strong::testing;

namespace {

std::string coordinate(SMove m) {
    if (m == NO_MOVE) return "none";
    std::string s;
    s += char('a' + (moveFrom(m) & 7));
    s += char('1' + (moveFrom(m) >> 3));
    s += char('a' + (moveTo(m) & 7));
    s += char('1' + (moveTo(m) >> 3));
    if (promoPiece(m)) s += " nbrq"[promoPiece(m) - 1];
    return s;
}

SearchResult searchTo(const Board& b, int depth) {
    clearSearchMemory();
    SearchLimits limits;
    limits.depth = depth;
    return searchPosition(b, limits);
}

TEST(StrongSearch, FindsKnownMatesAndScoresThemAsMates) {
    const struct {
        const char* fen;
        const char* move;
        int mateIn;
    } cases[] = {
        {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", "d1d8", 1},                      // back rank
        {"r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 0 1", "h5f7", 1},
        {"r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1", "d5f6", 2},
        // A ladder of two rooks: 1. Rg6+ 2. Rh7+ 3. Rg8#.
        {"8/8/2k5/7R/8/8/8/K5R1 w - - 0 1", "g1g6", 3},
        // Black mates: the score is from the side to move.
        {"3r2k1/5ppp/8/8/8/8/5PPP/6K1 b - - 0 1", "d8d1", 1},
    };
    for (const auto& c : cases) {
        const SearchResult r = searchTo(boardFrom(c.fen), 2 * c.mateIn + 3);
        EXPECT_EQ(coordinate(r.best), c.move) << c.fen;
        EXPECT_EQ(mateInMoves(r.score), c.mateIn) << c.fen << " score " << r.score;
    }
}

TEST(StrongSearch, TheMatedSideSeesItsMate) {
    // White to move, mated next move whatever it does.
    const SearchResult r = searchTo(boardFrom("6k1/8/8/8/8/8/r7/1r4K1 w - - 0 1"), 4);
    EXPECT_EQ(r.best, NO_MOVE);  // already mated: no move at all
    const SearchResult s = searchTo(boardFrom("7k/8/8/8/8/8/1r6/r5K1 w - - 0 1"), 6);
    EXPECT_EQ(s.best, NO_MOVE);
    // One move before: Black to move mates, White (after any move) is mated.
    const SearchResult t = searchTo(boardFrom("6k1/8/8/8/8/2r5/r7/6K1 b - - 0 1"), 6);
    EXPECT_EQ(mateInMoves(t.score), 1);
    const SearchResult u = searchTo(boardFrom("6k1/8/8/8/8/2r5/r7/7K w - - 0 1"), 6);
    EXPECT_EQ(mateInMoves(u.score), -1) << u.score;
}

TEST(StrongSearch, WinningSideDoesNotThrowAwayTheWinByStalemate) {
    // Queen and king against king: Qb6?? and Qc7?? stalemate; the search
    // keeps a winning score and plays on.
    const SearchResult r = searchTo(boardFrom("k7/8/2K5/8/8/8/8/1Q6 w - - 0 1"), 8);
    ASSERT_NE(r.best, NO_MOVE);
    Board b = boardFrom("k7/8/2K5/8/8/8/8/1Q6 w - - 0 1");
    ASSERT_TRUE(makeMove(b, r.best));
    EXPECT_TRUE(hasLegalMove(b) || inCheck(b)) << coordinate(r.best) << " stalemates";
    EXPECT_GT(r.score, 500);
}

TEST(StrongSearch, StalemateAndDrawRulesScoreZero) {
    // Black to move, stalemated: no move, nothing to score but a draw.
    EXPECT_EQ(searchTo(boardFrom("k7/2Q5/1K6/8/8/8/8/8 b - - 0 1"), 3).best, NO_MOVE);
    // A rook up, but the fifty-move count runs out with this move: any
    // move that is no capture or pawn move draws, so the score is a draw.
    const SearchResult fifty = searchTo(boardFrom("8/8/3k4/8/8/3K4/8/7R w - - 99 80"), 6);
    EXPECT_EQ(fifty.score, 0);
    // Bare kings and a minor piece cannot mate.
    EXPECT_EQ(searchTo(boardFrom("8/8/3k4/8/8/3KN3/8/8 w - - 0 1"), 6).score, 0);
}

TEST(StrongSearch, RepetitionOfTheGameSeenInTheTree) {
    // White, a rook down, has shuffled its king with Black's twice over;
    // Ka1 now brings a position for the third time: a draw, which White
    // takes rather than play on a rook down.
    Board b = boardFrom("7k/8/8/8/8/8/7r/K7 w - - 0 1");
    const int shuffle[][2] = {{0, 1}, {63, 62}, {1, 0}, {62, 63}, {0, 1}, {63, 62}, {1, 0}, {62, 63}, {0, 1}, {63, 62}};
    for (const auto& mv : shuffle) ASSERT_TRUE(makeMove(b, findMove(b, mv[0], mv[1], 0)));
    b.undoCount = 0;  // the game's moves cannot be taken back by the search
    const SearchResult r = searchTo(b, 8);
    EXPECT_EQ(coordinate(r.best), "b1a1");
    EXPECT_EQ(r.score, 0);
    // Without that history the same position is simply lost.
    const SearchResult fresh = searchTo(boardFrom("6k1/8/8/8/8/8/7r/1K6 w - - 0 1"), 8);
    EXPECT_LT(fresh.score, -300);
}

TEST(StrongSearch, SameMoveWithTheTableKeptOrCleared) {
    for (const char* fen : {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                            "r1bq1rk1/pp2nppp/2n1p3/3pP3/1b1P4/2NB1N2/PP3PPP/R1BQK2R w KQ - 4 9"}) {
        const Board b = boardFrom(fen);
        const SearchResult cleared = searchTo(b, 7);
        SearchLimits limits;
        limits.depth = 7;
        const SearchResult kept = searchPosition(b, limits);  // table from the search before
        EXPECT_EQ(coordinate(kept.best), coordinate(cleared.best)) << fen;
    }
}

TEST(StrongSearch, StopsAtTheNodeLimitWithALegalMove) {
    SearchLimits limits;
    limits.nodes = 5000;
    Board b = boardFrom("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    const SearchResult r = searchPosition(b, limits);
    EXPECT_LT(r.nodes, 5000 + 4096);
    ASSERT_NE(r.best, NO_MOVE);
    EXPECT_TRUE(makeMove(b, r.best));
}

// Each line of a multi-line search as the callback hears it.
struct HeardLine {
    int depth, multipv;
    std::vector<SMove> pv;
};

void hearLine(const SearchInfo& info, void* context) {
    static_cast<std::vector<HeardLine>*>(context)->push_back(
        HeardLine{info.depth, info.multipv, std::vector<SMove>(info.pv, info.pv + info.pvLength)});
}

TEST(StrongSearch, MultiPVReportsEachLineWithADifferentFirstMove) {
    const struct {
        const char* fen;
        int lines;     // asked for
        int expected;  // reported per iteration: no more than the legal moves
    } cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 3, 3},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 4, 4},
        {"7k/8/8/8/8/P6p/2r4P/K7 w - - 0 1", 3, 2},  // Kb1 and a4 only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        clearSearchMemory();
        std::vector<HeardLine> heard;
        SearchLimits limits;
        limits.depth = 5;
        limits.multiPV = c.lines;
        limits.onIteration = hearLine;
        limits.context = &heard;
        const SearchResult r = searchPosition(boardFrom(c.fen), limits);
        ASSERT_EQ((int)heard.size(), 5 * c.expected);
        for (int depth = 1; depth <= 5; depth++) {
            std::set<SMove> firstMoves;
            for (int k = 1; k <= c.expected; k++) {
                const HeardLine& line = heard[(depth - 1) * c.expected + k - 1];
                EXPECT_EQ(line.depth, depth);
                EXPECT_EQ(line.multipv, k);
                ASSERT_FALSE(line.pv.empty());
                firstMoves.insert(line.pv[0]);
                // Every line can be played out from the position.
                Board b = boardFrom(c.fen);
                for (SMove m : line.pv) {
                    const SMove found = findMove(b, moveFrom(m), moveTo(m), promoPiece(m));
                    ASSERT_EQ(found, m) << "depth " << depth << " line " << k << " move " << coordinate(m);
                    makeMove(b, found);
                }
            }
            EXPECT_EQ((int)firstMoves.size(), c.expected) << "depth " << depth;
        }
        EXPECT_EQ(r.best, heard[4 * c.expected].pv[0]);  // the best line of the last iteration
    }
}

TEST(StrongSearch, APonderingSearchStartsItsClockAtThePonderHit) {
    const Board b = boardFrom("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    // A budget of 1 ms does not run while pondering: the search goes on to
    // the depth asked.
    SearchLimits limits;
    limits.softMs = limits.hardMs = 1;
    limits.depth = 6;
    pondering = true;
    const SearchResult pondered = searchPosition(b, limits);
    pondering = false;
    EXPECT_EQ(pondered.depth, 6);

    // With no depth limit, only the budget can end the search: the hit,
    // heard after the first iteration, sets it running.
    limits.depth = 0;
    limits.softMs = limits.hardMs = 50;
    limits.onIteration = [](const SearchInfo&, void*) { pondering = false; };
    pondering = true;
    auto search = std::async(std::launch::async, [&] { return searchPosition(b, limits); });
    const bool ended = search.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!ended) stopRequested = true;
    EXPECT_TRUE(ended) << "the search went on after the ponder hit";
    EXPECT_NE(search.get().best, NO_MOVE);
    pondering = false;
}

// A piece attacked by a lesser one, with safe squares to go to: the side
// that can attack it gains nothing like the piece. Small depths once saw
// the piece as lost when late-move pruning cut every way out of the attack
// (the retreats came last among the quiet moves). Every iteration from 1
// to 10 must keep the attacker's score within three pawns; each position
// is checked with either colour to move.
TEST(StrongSearch, NoPhantomGainFromAttackingAPieceThatCanStepAway) {
    const char* fens[] = {
        // 2...g6 or ...Nf6 against the queen on h5.
        "r1bqkbnr/pppp1ppp/2n5/4p2Q/P3P3/8/1PPP1PPP/RNB1KBNR b KQkq - 0 3",
        // ...e4 against the knight on f3.
        "rnbqkbnr/pppp1ppp/8/4p3/8/2N2N2/PPPPPPPP/R1BQKB1R b KQkq - 3 2",
        // d4 against the rook on e5, in a rook ending.
        "8/5pk1/6p1/4r3/8/3P2P1/5PK1/3R4 w - - 0 1",
        // h3 against the bishop on g4.
        "rn1qkbnr/ppp1pppp/8/3p4/3P2b1/5N2/PPP1PPPP/RNBQKB1R w KQkq - 2 3",
        // Nc3 against the queen on d5.
        "rnb1kbnr/ppp1pppp/8/3q4/8/8/PPPP1PPP/RNBQKBNR w KQkq - 0 3",
        // f4 against the bishop on e5, in a bishop ending.
        "8/5k2/3p4/1p2b3/1P6/5P2/5K2/2B5 w - - 0 1",
        // Bg5 or Nd5 against the queen on e7.
        "r1b1k2r/ppppqppp/2n2n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1BQK2R w KQkq - 1 6",
        // ...Nb4 against the rook on d5.
        "2r3k1/pp3ppp/2n5/3R4/8/4B1P1/PP3P1P/6K1 b - - 0 1",
    };
    struct Scores {
        int byDepth[11] = {};
        int deepest = 0;
    };
    for (const char* base : fens) {
        for (const std::string& fen : {std::string(base), mirrorFen(base)}) {
            clearSearchMemory();
            SearchLimits limits;
            limits.depth = 10;
            Scores scores;
            limits.context = &scores;
            limits.onIteration = [](const SearchInfo& info, void* context) {
                Scores& s = *static_cast<Scores*>(context);
                if (info.depth <= 10) s.byDepth[info.depth] = info.score;
                if (info.depth > s.deepest) s.deepest = info.depth;
            };
            searchPosition(boardFrom(fen), limits);
            EXPECT_EQ(scores.deepest, 10) << fen;
            for (int d = 1; d <= 10; d++) EXPECT_LE(scores.byDepth[d], 300) << fen << " at depth " << d;
        }
    }
}

TEST(StrongEval, AColourMirroredTwinScoresTheSame) {
    const char* fens[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "r1bq1rk1/pp2nppp/2n1p3/3pP3/1b1P4/2NB1N2/PP3PPP/R1BQK2R w KQ - 4 9",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "2r3k1/pp2q1pp/2n1p3/3pPb2/3P4/P1r2N2/1P1Q1PPP/R3R1K1 b - - 0 20",
        "8/5pk1/6p1/8/3R4/6P1/5PK1/3r4 w - - 0 1",
        "4k3/1P6/8/3p4/2pP4/8/5PPP/6K1 w - - 0 1",
    };
    for (const char* fen : fens) {
        const Board b = boardFrom(fen);
        const Board m = boardFrom(mirrorFen(fen));
        EXPECT_EQ(evaluate(b), evaluate(m)) << fen << " / " << mirrorFen(fen);
    }
}

TEST(StrongEval, MaterialAndTheSideToMove) {
    // A queen up is a large plus for its owner and the same minus for the other side.
    // Both evaluations, the net and the hand-set one, must see it (the net,
    // which seldom meets a bare queen ending in its games, about five pawns).
    const Board w = boardFrom("4k3/8/8/8/8/8/8/3QK3 w - - 0 1");
    const Board b = boardFrom("4k3/8/8/8/8/8/8/3QK3 b - - 0 1");
    const bool before = nnue::netEnabled;
    for (bool net : {true, false}) {
        nnue::netEnabled = net;
        EXPECT_GT(evaluate(w), 400) << "net " << net;
        EXPECT_LT(evaluate(b), -400) << "net " << net;
    }
    nnue::netEnabled = before;
}

TEST(StrongTable, StoresAndFindsAndClears) {
    initStrongForTests();
    clearTable();
    const uint64_t key = 0x123456789abcdefULL;
    storeTable(key, makeSMove(12, 28), 55, 40, 7, BOUND_EXACT);
    TTEntry e;
    ASSERT_TRUE(probeTable(key, e));
    EXPECT_EQ(e.move, makeSMove(12, 28));
    EXPECT_EQ(e.score, 55);
    EXPECT_EQ(e.depth, 7);
    EXPECT_FALSE(probeTable(key ^ 1, e));
    clearTable();
    EXPECT_FALSE(probeTable(key, e));
}

}  // namespace
