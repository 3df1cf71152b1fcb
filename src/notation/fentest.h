// The FEN test suite: search each position, score the solutions.
#pragma once

namespace korvel {

void runFenTest(const char* fileName);

}  // namespace korvel
