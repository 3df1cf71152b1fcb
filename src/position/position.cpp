/*
 * Puts the global position into one of two known states: the normal starting array or an empty
 * board. Both reset the flags, king squares and ply, but leave the checksum, material sums, piece
 * counts and check fields with their old values.
 */
#include "position/position.h"

namespace korvel {

Position pos;

void setInitialPosition() {
    static const int backRank[8] = {ROOK, KNIGHT, BISHOP, QUEEN, KING, BISHOP, KNIGHT, ROOK};
    pos.sideToMove = WHITE;
    for (int c = 0; c < 8; c++) {
        pos.board[0][c] = {WHITE, backRank[c]};
        pos.board[1][c] = {WHITE, PAWN};
        for (int r = 2; r <= 5; r++) pos.board[r][c] = {WHITE, EMPTY};
        pos.board[6][c] = {BLACK, PAWN};
        pos.board[7][c] = {BLACK, backRank[c]};
        pos.whiteEpFlags[c] = 0;
        pos.blackEpFlags[c] = 0;
    }
    pos.whiteKingRow = 0;
    pos.whiteKingCol = 4;
    pos.blackKingRow = 7;
    pos.blackKingCol = 4;
    pos.whiteCastled = pos.blackCastled = 0;
    pos.whiteKingMoved = pos.blackKingMoved = 0;
    pos.whiteRookAMoved = pos.whiteRookHMoved = 0;
    pos.blackRookAMoved = pos.blackRookHMoved = 0;
    pos.ply = 1;
    pos.ippawn = -1;
}

void clearPosition() {
    // Colours are left as they were, since they mean nothing on an empty square. The side to move
    // is also kept.
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) pos.board[r][c].piece = EMPTY;
    for (int c = 0; c < 8; c++) {
        pos.whiteEpFlags[c] = 0;
        pos.blackEpFlags[c] = 0;
    }
    pos.whiteCastled = pos.blackCastled = 0;
    // These flags get -1 here, where the starting array has 0.
    pos.whiteKingMoved = pos.blackKingMoved = -1;
    pos.whiteRookAMoved = pos.whiteRookHMoved = -1;
    pos.blackRookAMoved = pos.blackRookHMoved = -1;
    // The king fields get their usual home squares although no king stands there.
    pos.whiteKingRow = 0;
    pos.whiteKingCol = 4;
    pos.blackKingRow = 7;
    pos.blackKingCol = 4;
    pos.ply = 1;
    pos.ippawn = -1;
}

}  // namespace korvel
