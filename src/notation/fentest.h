// The FEN test suite: search each position, score the solutions.
#pragma once

namespace korvel {

void runFenTest(const char* fileName);
// The score's percentage: correct / total * 100 in double precision,
// truncated toward zero; 0 when nothing was tested.
int fenTestPercentage(int correct, int total);

}  // namespace korvel
