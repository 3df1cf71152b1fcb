// Pseudo-legal move generation on the lean board (makeMove refuses the
// moves that leave the king attacked), static exchange evaluation, perft.
#pragma once
#include <cstdint>

#include "strong/board.h"

namespace korvel::strong {

constexpr int MAX_MOVES = 256;

struct MoveArray {
    SMove moves[MAX_MOVES];
    int scores[MAX_MOVES];
    int count = 0;
};

// Captures and queen promotions (noisy) / every other move (quiet).
void generateNoisy(const Board& b, MoveArray& list);
void generateQuiet(const Board& b, MoveArray& list);
void generateAll(const Board& b, MoveArray& list);
// True when some pseudo-legal move is legal.
bool hasLegalMove(Board& b);
// True when m is a pseudo-legal move of b (a table or killer move checked
// before it is tried).
bool isPseudoLegal(const Board& b, SMove m);
bool isCapture(const Board& b, SMove m);

// Static exchange: true when m wins at least `threshold` centipawns after
// the best sequence of recaptures on its square.
bool seeAtLeast(const Board& b, SMove m, int threshold);
// Value of the exchange in centipawns (for tests and ordering).
int seeValue(const Board& b, SMove m);
extern const int SEE_VALUE[7];

uint64_t perft(Board& b, int depth);

}  // namespace korvel::strong
