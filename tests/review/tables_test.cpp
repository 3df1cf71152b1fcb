// The review's use of the endgame tables: a move that throws away a win or
// a draw the tables prove, under the fifty-move count, and positions the
// tables cannot answer.
#include <gtest/gtest.h>

#include <string>

#include "../strong/strong_fixture.h"
#include "review/review.h"
#include "strong/strong.h"
#include "syzygy/syzygy.h"

using namespace korvel;
using namespace korvel::review;

namespace {

const std::string DATA = std::string(KORVEL_SOURCE_DIR) + "/tests/syzygy/data";

// The tables are put back as they were (none) whatever the test does.
struct WithTables {
    explicit WithTables(const std::string& path) { syzygy::syzygyInit(path); }
    ~WithTables() { syzygy::syzygyInit(""); }
};

TableVerdict verdictOf(const std::string& fen, const char* san) {
    strong::Board b = strong::testing::boardFrom(fen);
    const strong::SMove m = readSan(b, san);
    EXPECT_NE(m, strong::NO_MOVE) << fen << " " << san;
    const strong::Board before = b;
    const TableVerdict v = tableVerdict(b, m);
    EXPECT_EQ(b.key, before.key) << "the board must be left as it was";
    return v;
}

TEST(ReviewTables, JudgeTheResultAMoveKeeps) {
    strong::initStrong();
    WithTables tables(DATA);
    ASSERT_EQ(tableMen(), 4);
    struct Case {
        const char* fen;
        const char* move;
        TableVerdict verdict;
    } cases[] = {
        // Stalemate throws the win away; the mate and a slower win keep it.
        {"7k/8/5K2/8/8/8/8/6Q1 w - - 0 1", "Qg6", TB_WIN_TO_DRAW},
        {"7k/8/5K2/8/8/8/8/6Q1 w - - 0 1", "Qg7#", TB_KEPT},
        {"7k/8/5K2/8/8/8/8/6Q1 w - - 0 1", "Qb1", TB_KEPT},
        // Two plies from the fifty-move limit only the mate still wins.
        {"7k/8/5K2/8/8/8/8/6Q1 w - - 98 80", "Qb1", TB_WIN_TO_DRAW},
        {"7k/8/5K2/8/8/8/8/6Q1 w - - 98 80", "Qg7#", TB_KEPT},
        // The rook left to be taken, and its mirror image.
        {"8/8/1k6/R7/8/2K5/8/8 w - - 0 1", "Kc4", TB_WIN_TO_DRAW},
        {"8/8/2k5/8/r7/1K6/8/8 b - - 0 1", "Kc5", TB_WIN_TO_DRAW},
        // The defender of a king and pawn ending must keep the opposition.
        {"8/4k3/8/3K4/4P3/8/8/8 b - - 1 1", "Ke8", TB_DRAW_TO_LOSS},
        {"8/4k3/8/3K4/4P3/8/8/8 b - - 1 1", "Kd7", TB_KEPT},
        // A lost position stays lost whatever the loser plays.
        {"8/8/8/8/8/4k3/4p3/5K2 w - - 0 1", "Kg2", TB_KEPT},
        // Beyond the tables: five men, castling rights.
        {"4k3/8/8/8/8/8/3PP3/4K2R w - - 0 1", "Rh8+", TB_UNKNOWN},
        {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "Rh8+", TB_UNKNOWN},
    };
    for (const Case& c : cases) EXPECT_EQ(verdictOf(c.fen, c.move), c.verdict) << c.fen << " " << c.move;
}

// Without the tables of the under-promotions: those moves are not judged,
// the others still are.
TEST(ReviewTables, SomeTablesMissing) {
    strong::initStrong();
    WithTables tables(std::string(KORVEL_SOURCE_DIR) + "/tests/golden/review_tablebase.files/tables");
    const char* fen = "8/4P3/2k5/8/8/8/8/4K3 w - - 0 1";
    EXPECT_EQ(verdictOf(fen, "e8=Q"), TB_KEPT);
    EXPECT_EQ(verdictOf(fen, "Kd2"), TB_WIN_TO_DRAW);
    EXPECT_EQ(verdictOf(fen, "e8=N"), TB_UNKNOWN);
    syzygy::syzygyTakeProblems();
}

TEST(ReviewTables, WithoutTablesNothingIsKnown) {
    strong::initStrong();
    syzygy::syzygyInit("");
    EXPECT_EQ(tableMen(), 0);
    EXPECT_EQ(verdictOf("7k/8/5K2/8/8/8/8/6Q1 w - - 0 1", "Qg6"), TB_UNKNOWN);
}

TEST(ReviewTables, AThrownAwayResultIsABlunderAndAKeptOneNoFault) {
    PlyReview p;
    // Scores alone: a queen's worth lost is a blunder, a pawn's an inaccuracy at most.
    p.best = 900, p.after = 0, p.table = TB_KEPT;
    judgeMove(p, true, false);
    EXPECT_EQ(p.mark, NO_MARK);
    p.best = 20, p.after = 0, p.table = TB_DRAW_TO_LOSS;
    judgeMove(p, true, false);
    EXPECT_EQ(p.mark, BLUNDER);
    EXPECT_STREQ(tableText(TB_WIN_TO_DRAW), "Tablebase win thrown away: now a draw");
    EXPECT_STREQ(tableText(TB_KEPT), "");
}

}  // namespace
