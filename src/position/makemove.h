// Playing and taking back moves, with every mirror kept in step: the square
// matrix, the bitboards, the material sums, the checksum and its history.
#pragma once
#include "position/move.h"
#include "position/position.h"

namespace korvel {

// The move must be legal here, with piece and promote filled from the board.
void makeMove(const Move& m);
// Takes back the move last made; the same six values given to makeMove.
void unmakeMove(Move m);

// The repetition history: one entry per move made since it was emptied.
extern int checksumHistoryCount;

void updateSquareCode(int row, int col);
void rebuildChecksum();
void addChecksum();
void clearChecksumHistory();
// How many times the newest entry's position stands in the history with the
// same side to move (1 when the history is empty).
int countRepetitions();
// The newest entry at distance k (0 = newest); k < checksumHistoryCount.
const Checksum& checksumHistoryEntry(int k);
void unpromote(int row, int col);

// 4-bit code of a square: 0 empty, else 2 * piece - colour.
inline int squareCode(const Square& s) { return s.piece == EMPTY ? 0 : 2 * s.piece - s.colour; }
Checksum computeChecksum();

}  // namespace korvel
