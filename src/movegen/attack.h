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

// The captured-piece field a move gets from the board: the piece on its
// destination, or EP_CAPTURE for a pawn moving diagonally onto an empty square.
int capturedPieceOnBoard(const Move& m);
// True when both squares of m are on the board.
bool moveOnBoard(const Move& m);
// 1 when m can be played here as it stands: on the board, legal, its
// captured piece agreeing with the board and its promotion field sound.
int isPlayableMove(const Move& m);

}  // namespace korvel
