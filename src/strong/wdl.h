// The odds of a win, a draw and a loss for a score: a model fitted on the
// strong engine's own games (tools/wdl/fit.py), by the score and the
// material on the board.
#pragma once
#include "strong/board.h"

namespace korvel::strong {

struct WdlOdds {
    int win, draw, loss;  // per mille, summing to 1000
};

// Material in pawns (1, 3, 3, 5, 9) of both sides, the model's measure of
// how far the game has gone.
int wdlMaterial(const Board& b);
// For a score from the side to move (centipawns, or a mate score).
WdlOdds wdlOdds(int score, int material);

}  // namespace korvel::strong
