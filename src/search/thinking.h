// Thinking output during the search, and the statistics block.
#pragma once
#include "position/movelist.h"

namespace korvel {

void printScore(int score);
void printElapsed(int t);
void printMoveList(const MoveList& list);
void printPVLine(int score);
void printCutoffLine(int score, Move m);
void printNewBestLine(int score, Move m);
void printFailLowLine();
void printSearchStats();

}  // namespace korvel
