// The FEN test suite: search each position, score the solutions.
#pragma once
#include "position/movelist.h"

namespace korvel {

// The search that answers each position: the root search unless the
// strong engine is chosen.
extern Move (*fenTestSearch)(const MoveList& gameMoves);

void runFenTest(const char* fileName);
// The score's percentage: correct / total * 100 in double precision,
// truncated toward zero; 0 when nothing was tested.
int fenTestPercentage(int correct, int total);

}  // namespace korvel
