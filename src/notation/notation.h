// Move text in and out: coordinate (e2e4, e7e8q) and algebraic (Nf3, exd5, O-O).
#pragma once
#include "position/move.h"

namespace korvel {

// fromRow -1: no move.
Move parseCoordinateMove(const char* text);
// fromRow -1: no legal move matches; -2: several match.
Move parseAlgebraicMove(const char* text);
// buf of at least 6 bytes.
void moveToCoordinate(Move m, char* buf);
// buf of at least 12 bytes; m legal in the current position.
void moveToAlgebraic(Move m, char* buf);

}  // namespace korvel
