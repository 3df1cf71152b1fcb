// The strong engine's budget for a move under the clock: whatever the
// clock, the increment and the moves left, the search stops with the
// overhead still on the clock, and a single move never takes most of it.
#include <gtest/gtest.h>

#include <climits>

#include "base/settings.h"
#include "console/commands.h"
#include "console/strongplay.h"

using namespace korvel;

namespace {

TEST(StrongClockBudget, LeavesTheOverheadOnTheClock) {
    const struct {
        int clock, increment, movesLeft, overhead;
    } cases[] = {
        {100, 0, 0, 30},      {20, 0, 0, 30},          {0, 0, 0, 30},         {-500, 0, 0, 30},
        {1000, 0, 1, 30},     {1000, 0, 2, 30},        {10000, 100, 0, 30},   {10000, 5000, 0, 30},
        {10000, 20000, 1, 30}, {60000, 0, 40, 0},      {300000, 2000, 0, 1000}, {100, 0, 0, 5000},
        {INT_MAX, INT_MAX, 0, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "clock " << c.clock << " increment " << c.increment << " moves left "
                                          << c.movesLeft << " overhead " << c.overhead);
        int soft = -1, hard = -1;
        strongClockBudget(c.clock, c.increment, c.movesLeft, soft, hard, c.overhead);
        EXPECT_GE(soft, 1);
        EXPECT_LE(soft, hard);
        const long long left = (long long)c.clock - c.overhead;
        if (left > 1) {
            EXPECT_LT(hard, left);
            if (c.movesLeft != 1) {
                EXPECT_LE(hard, left / 2) << "one move of many takes half the clock";
            }
        } else {
            EXPECT_EQ(hard, 1);
        }
    }
}


TEST(StrongClock, BudgetsLeaveTheClockSafe) {
    struct Case {
        int clock, increment, movesLeft;
    } cases[] = {
        {10000, 100, 0},   {100, 0, 0},      {50, 0, 0},     {1, 0, 0},      {0, 0, 0},     {-400, 0, 0},
        {300000, 0, 40},   {300000, 0, 1},   {2000, 0, 1},   {500, 5000, 0}, {60000, 1000, 0},
        {100, 0, 1},       {2147483647, 0, 0}, {3600000, 30000, 20},
    };
    for (const Case& c : cases) {
        int soft = -1, hard = -1;
        strongClockBudget(c.clock, c.increment, c.movesLeft, soft, hard);
        EXPECT_GE(soft, 1);
        EXPECT_LE(soft, hard);
        // Never the whole clock: the last move of a control may take most of
        // it, any other move at most a share, the increment included.
        if (c.clock > 100) {
            EXPECT_LT(hard, c.clock) << c.clock << " " << c.increment << " " << c.movesLeft;
            if (c.movesLeft != 1) {
                EXPECT_LE(hard, c.clock / 2) << c.clock << " " << c.increment;
            }
        } else {
            EXPECT_LE(hard, 75) << c.clock;
        }
    }
}

// A long game under sudden death without increment: each move may take
// its whole hard budget and then lose a few milliseconds more on the way
// to the front end; the clock must last 200 moves.
TEST(StrongClock, SuddenDeathLastsALongGame) {
    for (const int start : {3000, 60000, 180000}) {
        for (const int lag : {1, 2}) {
            long long clock = start;
            for (int move = 1; move <= 200; move++) {
                int soft = 0, hard = 0;
                strongClockBudget((int)clock, 0, 0, soft, hard);
                clock -= hard + lag;
                ASSERT_GT(clock, 0) << start << " ms, lag " << lag << ": flag fell at move " << move;
            }
        }
    }
}

TEST(StrongClock, MoreTimeForFewerMovesAndForTheIncrement) {
    int soft40, hard40, soft10, hard10, softInc, hardInc, softNo, hardNo;
    strongClockBudget(300000, 0, 40, soft40, hard40);
    strongClockBudget(300000, 0, 10, soft10, hard10);
    EXPECT_GT(soft10, soft40);
    strongClockBudget(60000, 1000, 0, softInc, hardInc);
    strongClockBudget(60000, 0, 0, softNo, hardNo);
    EXPECT_GT(softInc, softNo);
    // About a twentieth of the clock plus most of the increment.
    EXPECT_NEAR(softInc, 60000 / 20 + 750, 50);
}

}  // namespace

// Nothing on the clock but an increment (xboard "level 40 0 2" with "time
// 0", UCI "go wtime 0 winc 2000"): the move may take the increment less the
// overhead, with no new iteration after half of it. An increment no larger
// than the overhead, or any time on the clock, keeps the usual budget.
TEST(StrongClock, IncrementOnlyClockSpendsTheIncrement) {
    const struct {
        int clock, increment, movesLeft, overhead;
        int soft, hard;
    } cases[] = {
        {0, 2000, 40, 30, 985, 1970},   {0, 2000, 0, 30, 985, 1970},  {-250, 2000, 0, 30, 985, 1970},
        {0, 2000, 0, 100, 950, 1900},   {0, 31, 0, 30, 1, 1},         {0, 30, 0, 30, 1, 1},
        {0, 0, 0, 30, 1, 1},            {1, 2000, 0, 30, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "clock " << c.clock << " increment " << c.increment << " overhead "
                                          << c.overhead);
        int soft = -1, hard = -1;
        strongClockBudget(c.clock, c.increment, c.movesLeft, soft, hard, c.overhead);
        EXPECT_EQ(soft, c.soft);
        EXPECT_EQ(hard, c.hard);
    }
}

// Under xboard the clock comes in centiseconds: "time 0" in a game with a
// base time (level 0 0:10 0.1) is a clock under 10 ms, which must not be
// read as a clock of nothing but the increment; with no base time (level
// 40 0 2) it is one.
TEST(StrongClock, FrontEndClockOfZeroCountsAsIncrementOnlyWithoutABaseTime) {
    const struct {
        int baseTime, clock, expected;
    } cases[] = {
        {0, 0, 0}, {0, -40, -40}, {0, 1500, 1500}, {10000, 0, 1}, {10000, -20, 1}, {10000, 70, 70},
    };
    for (const auto& c : cases) {
        gameRecord.baseTime = c.baseTime;
        engineClock = c.clock;
        EXPECT_EQ(frontEndClock(), c.expected) << c.baseTime << " " << c.clock;
    }
    gameRecord.baseTime = 0;
    engineClock = 1000;
}
