// The command loop and the state of the game it runs.
#pragma once
#include "position/movelist.h"

namespace korvel {

extern int engineColour;       // WHITE, BLACK or NEITHER
extern MoveList gameHistory;   // newest first
extern char opponentName[60];
extern int engineClock, opponentClock;  // milliseconds

void commandLoop();

// Carries out one word read at the top of the loop: the command of that
// name, or else the opponent's move. Arguments are read from the input.
void runWord(const char* word);

// The end-of-game test at the top of the loop: when the side to move has no
// legal move, prints the result line (once per game end) and stops the
// engine from playing either side. True when the game is over.
bool endOfGameTest();

}  // namespace korvel
