// Attack, check and legality tests on the square matrix.
#pragma once
#include "position/move.h"

namespace korvel {

// Why the last failed legality test refused a move: 5 row out of range,
// 4 column out of range, 3 no own piece on the origin, 2 against the
// piece's rules, 1 leaves the mover's king in check.
extern int moveFailCondition;

int inCheck(int colour);
int isPathBlocked(Move m);
int isPseudoLegal(Move m);
int isSquareAttacked(int row, int col, int colour);
int leavesKingInCheck(Move m);
int isLegalMove(Move m);

}  // namespace korvel
