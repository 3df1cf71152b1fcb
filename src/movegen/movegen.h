// The legal move generator on the square matrix, the game statistics built
// on it, and perft.
#pragma once
#include <cstdint>

#include "position/movelist.h"

namespace korvel {

// Seconds spent in both move generators (for the search statistics).
extern double moveGenSeconds;

// mode 0: every legal move; mode 1: legal captures only.
void generateMatrixMoves(MoveList& list, int mode);
void refreshGameState();

// Leaf count of the legal move tree, through the bitboard generator and
// make/unmake with the mover's-king test, as the search tests legality.
uint64_t perft(int depth);

}  // namespace korvel
