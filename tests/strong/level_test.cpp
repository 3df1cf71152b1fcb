// Playing levels: weaker by the search's own statistics as the level
// drops, always legal, never blind to a mate in one.
#include <gtest/gtest.h>

#include <string>

#include "strong/level.h"
#include "strong_fixture.h"

using namespace korvel;
using namespace korvel::strong;
using namespace korvel::strong::testing;

namespace {

// The roots shared by these tests. The last is a rook ending, so few pieces are on the board
// there; entry 0 also serves the search-moves test below.
const char* const MIDDLEGAMES[] = {
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
    "r2q1rk1/pp2bppp/2n1pn2/3p4/3P4/2NBPN2/PP3PPP/R2Q1RK1 w - - 0 10",
    "2r2rk1/1b2qppp/p3pn2/1p6/3P4/P1NQ1N2/1P3PPP/2R2RK1 b - - 3 18",
    "8/5pk1/6p1/3R4/5P2/r5P1/5K2/8 w - - 0 45",
};

// The memory is cleared first, so that a result owes nothing to an earlier search. The noise is
// not reset here: callers seed it with seedLevels beforehand.
SearchResult atLevel(const Board& b, int elo) {
    clearSearchMemory();
    SearchLimits limits;
    limits.elo = elo;
    return searchPosition(b, limits);
}

// Works on a copy, so the caller's board is left as it was and the move need not be taken back.
// Being in the generated list is not enough: makeMove must accept the move too.
bool legalIn(const Board& board, SMove m) {
    Board b = board;
    MoveArray list;
    generateAll(b, list);
    for (int i = 0; i < list.count; i++)
        if (list.moves[i] == m && makeMove(b, m)) return true;
    return false;
}

TEST(StrongLevel, LowerLevelsSearchShallowerAndLess) {
    seedLevels(1);
    for (const char* fen : MIDDLEGAMES) {
        const Board b = boardFrom(fen);
        int lastDepth = 0, lastLines = 0, firstDepth = 0;
        long long lastNodes = 0;
        for (int elo = LEVEL_ELO_MIN; elo <= LEVEL_ELO_MAX; elo += 400) {
            const SearchResult r = atLevel(b, elo);
            // Two points may share a depth (the lower with more noise).
            EXPECT_GE(r.depth, lastDepth) << fen << " at " << elo;
            if (elo == LEVEL_ELO_MIN) firstDepth = r.depth;
            // At least as many nodes with as many lines; the top levels look at fewer.
            if (levelPlan(elo).lines == lastLines) {
                EXPECT_GE(r.nodes, lastNodes) << fen << " at " << elo;
            }
            EXPECT_LE(r.depth, levelPlan(elo).depth) << fen << " at " << elo;
            lastDepth = r.depth;
            lastNodes = r.nodes;
            lastLines = levelPlan(elo).lines;
        }
        EXPECT_GE(lastDepth, firstDepth + 8) << fen;
        // Full strength goes well beyond the top of the scale in a second.
        clearSearchMemory();
        SearchLimits full;
        full.nodes = 2000000;
        EXPECT_GT(searchPosition(b, full).depth, levelPlan(LEVEL_ELO_MAX).depth) << fen;
    }
}

// Each plan is compared with the one 50 points above it, which orders the whole scale. Equality is
// allowed because neighbouring steps may share a depth or a line count.
TEST(StrongLevel, ThePlanWeakensSteadilyDownTheScale) {
    LevelPlan above = levelPlan(LEVEL_ELO_MAX);
    for (int elo = LEVEL_ELO_MAX - 50; elo >= LEVEL_ELO_MIN; elo -= 50) {
        const LevelPlan p = levelPlan(elo);
        EXPECT_LE(p.depth, above.depth) << elo;
        EXPECT_LE(p.nodes, above.nodes) << elo;
        EXPECT_GE(p.spreadCp, above.spreadCp) << elo;
        EXPECT_GE(p.oversightPermille, above.oversightPermille) << elo;
        EXPECT_GE(p.lines, above.lines) << elo;
        above = p;
    }
    // Outside the scale: its ends.
    EXPECT_EQ(levelPlan(100).depth, levelPlan(LEVEL_ELO_MIN).depth);
    EXPECT_EQ(levelPlan(9999).depth, levelPlan(LEVEL_ELO_MAX).depth);
    // Skill Level: 0 the bottom of the scale, 20 full strength (0).
    EXPECT_EQ(eloOfSkill(0), LEVEL_ELO_MIN);
    EXPECT_EQ(eloOfSkill(SKILL_MAX), 0);
    // Stops before SKILL_MAX, whose 0 stands for full strength and would compare as lower than
    // every rating.
    for (int s = 1; s < SKILL_MAX; s++) EXPECT_GT(eloOfSkill(s), eloOfSkill(s - 1));
}

TEST(StrongLevel, EveryLevelTakesAMateInOne) {
    const struct {
        const char* fen;
        const char* move;
    } cases[] = {
        {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", "d1d8"},
        {"r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 0 1", "h5f7"},
        {"3r2k1/5ppp/8/8/8/8/5PPP/6K1 b - - 0 1", "d8d1"},
        {"7k/8/6K1/8/8/8/8/1Q6 w - - 0 1", "b1b8"},  // one of many queen moves
    };
    for (const auto& c : cases) {
        const Board b = boardFrom(c.fen);
        // Enough tries that the lowest level's oversights would show.
        for (int seed = 0; seed < 40; seed++) {
            seedLevels(seed);
            // Seeds rotate through the lowest level and those 100 and 200 above it: 14, 13 and 13
            // of the 40 tries.
            const SearchResult r = atLevel(b, LEVEL_ELO_MIN + (seed % 3) * 100);
            Board after = b;
            ASSERT_TRUE(makeMove(after, r.best)) << c.fen;
            // Judged by the position reached, in check without a legal move, so any mating move
            // passes where several exist.
            EXPECT_TRUE(inCheck(after) && !hasLegalMove(after)) << c.fen << " seed " << seed;
        }
    }
}

TEST(StrongLevel, WeakGamesStayLegalAndVaried) {
    // Whole games between the lowest levels: every move legal, and the
    // noise gives different games from different seeds.
    std::string firstGame;
    for (int seed = 1; seed <= 3; seed++) {
        // Seeded once a game, not once a move, so the noise runs on from ply to ply.
        seedLevels(seed);
        Board b = boardFrom("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
        std::string game;
        // A game ends at 120 plies, at mate or stalemate, or with eight key slots still free,
        // whichever comes first.
        for (int ply = 0; ply < 120 && hasLegalMove(b) && b.keyCount < MAX_KEYS - 8; ply++) {
            // White, on the even plies, plays at 900 and Black at 500.
            const SearchResult r = atLevel(b, ply % 2 ? 500 : 900);
            ASSERT_TRUE(legalIn(b, r.best)) << "seed " << seed << " ply " << ply;
            // The space keeps the move numbers apart, so equal strings mean equal games.
            game += std::to_string(r.best) + " ";
            makeMove(b, r.best);
        }
        if (seed == 1) firstGame = game;
        else EXPECT_NE(game, firstGame);
    }
}

TEST(StrongLevel, KeepsToTheSearchMovesAndTheCallersLines) {
    const Board b = boardFrom(MIDDLEGAMES[0]);
    SMove only = NO_MOVE;
    for (int seed = 0; seed < 20; seed++) {
        seedLevels(seed);
        clearSearchMemory();
        SearchLimits limits;
        limits.elo = LEVEL_ELO_MIN;
        MoveArray list;
        generateAll(b, list);
        limits.searchMoves[0] = list.moves[0];
        limits.searchMoves[1] = list.moves[1];
        limits.searchMoveCount = 2;
        struct Seen {
            int lines = 0, deeper = 0;
        } seen;
        // The lambda captures nothing; its counters reach it through context, so `seen` has to
        // outlive the search.
        limits.onIteration = [](const SearchInfo& info, void* context) {
            auto& s = *static_cast<Seen*>(context);
            s.lines++;
            // Lines are numbered from 1, so a number above 1 is a line the caller did not ask for.
            if (info.multipv > 1) s.deeper++;
        };
        limits.context = &seen;
        const SearchResult r = searchPosition(b, limits);
        EXPECT_TRUE(r.best == list.moves[0] || r.best == list.moves[1]);
        // The level searches several lines, but the caller asked for one.
        EXPECT_GT(seen.lines, 0);
        EXPECT_EQ(seen.deeper, 0);
        only = r.best;
    }
    EXPECT_NE(only, NO_MOVE);
}

}  // namespace
