/*
 * Fills the global position with stray values, resets it, and reads the fields back. One test
 * covers the reset to the starting position, the other the reset to an empty board, which keeps
 * the side to move and the square colours. Both work on the same global object, so the order of
 * writing, resetting and checking matters within each test.
 */
#include <gtest/gtest.h>

#include "position/position.h"

using namespace korvel;

namespace {

// The six flags share one value after either reset: 0 from setInitialPosition, -1 from
// clearPosition.
void expectCastlingFlags(int v) {
    EXPECT_EQ(pos.whiteKingMoved, v);
    EXPECT_EQ(pos.blackKingMoved, v);
    EXPECT_EQ(pos.whiteRookAMoved, v);
    EXPECT_EQ(pos.whiteRookHMoved, v);
    EXPECT_EQ(pos.blackRookAMoved, v);
    EXPECT_EQ(pos.blackRookHMoved, v);
}

TEST(Position, InitialPosition) {
    // Values the starting position does not have, so a field that the reset forgets shows up
    // below.
    pos.ply = 77;
    pos.ippawn = 3;
    pos.whiteEpFlags[2] = 9;
    pos.blackRookHMoved = 5;
    pos.board[4][4] = {BLACK, QUEEN};
    setInitialPosition();
    const int back[8] = {ROOK, KNIGHT, BISHOP, QUEEN, KING, BISHOP, KNIGHT, ROOK};
    for (int c = 0; c < 8; c++) {
        EXPECT_EQ(pos.board[0][c].piece, back[c]);
        EXPECT_EQ(pos.board[0][c].colour, WHITE);
        EXPECT_EQ(pos.board[1][c].piece, PAWN);
        EXPECT_EQ(pos.board[1][c].colour, WHITE);
        EXPECT_EQ(pos.board[6][c].piece, PAWN);
        EXPECT_EQ(pos.board[6][c].colour, BLACK);
        EXPECT_EQ(pos.board[7][c].piece, back[c]);
        EXPECT_EQ(pos.board[7][c].colour, BLACK);
        for (int r = 2; r <= 5; r++) {
            EXPECT_EQ(pos.board[r][c].piece, EMPTY);
            // Empty squares count as WHITE. The black queen placed on row 4 above proves that the
            // colour is rewritten too.
            EXPECT_EQ(pos.board[r][c].colour, WHITE);
        }
        EXPECT_EQ(pos.whiteEpFlags[c], 0);
        EXPECT_EQ(pos.blackEpFlags[c], 0);
    }
    EXPECT_EQ(pos.board[7][3].piece, QUEEN);
    EXPECT_EQ(pos.sideToMove, WHITE);
    // Row and column are folded into one square number: 0 * 8 + 4 is 4 for White, 7 * 8 + 4 is 60
    // for Black.
    EXPECT_EQ(pos.whiteKingRow * 8 + pos.whiteKingCol, 4);
    EXPECT_EQ(pos.blackKingRow * 8 + pos.blackKingCol, 60);
    EXPECT_EQ(pos.whiteCastled, 0);
    EXPECT_EQ(pos.blackCastled, 0);
    expectCastlingFlags(0);
    EXPECT_EQ(pos.ply, 1);
    EXPECT_EQ(pos.ippawn, -1);
}

TEST(Position, ClearPositionKeepsSideAndColours) {
    setInitialPosition();
    pos.sideToMove = BLACK;
    pos.whiteCastled = 12;
    pos.ply = 40;
    pos.ippawn = 2;
    pos.blackEpFlags[5] = 33;
    clearPosition();
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) EXPECT_EQ(pos.board[r][c].piece, EMPTY);
    EXPECT_EQ(pos.board[7][0].colour, BLACK);  // colours are left as they were
    EXPECT_EQ(pos.sideToMove, BLACK);
    expectCastlingFlags(-1);
    EXPECT_EQ(pos.whiteCastled, 0);
    EXPECT_EQ(pos.blackEpFlags[5], 0);
    EXPECT_EQ(pos.ply, 1);
    EXPECT_EQ(pos.ippawn, -1);
    // The king squares return to their starting values even though no king is on the board.
    EXPECT_EQ(pos.whiteKingRow * 8 + pos.whiteKingCol, 4);
    EXPECT_EQ(pos.blackKingRow * 8 + pos.blackKingCol, 60);
    // Leaves a usable position behind, since the object outlives this test.
    setInitialPosition();
}

}  // namespace
