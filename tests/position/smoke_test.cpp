/*
 * Checks that the starting position has a king at row 0, column 4.
 */
#include <gtest/gtest.h>

#include "position/position.h"

TEST(Smoke, InitialPosition) {
    korvel::setInitialPosition();
    EXPECT_EQ(korvel::pos.board[0][4].piece, korvel::KING);
}
