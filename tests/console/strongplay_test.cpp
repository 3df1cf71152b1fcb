// The strong engine's clock budgets: what a move may spend must leave the
// clock safe whatever the control, and the thinking it reports.
#include <gtest/gtest.h>

#include "console/strongplay.h"

using namespace korvel;

namespace {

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
            if (c.movesLeft != 1) EXPECT_LE(hard, c.clock / 2) << c.clock << " " << c.increment;
        } else {
            EXPECT_LE(hard, 75) << c.clock;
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
    // About a thirtieth of the clock plus most of the increment.
    EXPECT_NEAR(softInc, 60000 / 30 + 750, 50);
}

}  // namespace
