// The command loop and the state of the game it runs.
#pragma once
#include "position/movelist.h"

namespace korvel {

extern int engineColour;       // WHITE, BLACK or NEITHER
extern MoveList gameHistory;   // newest first
extern char opponentName[60];
extern int engineClock, opponentClock;  // milliseconds

void commandLoop();

}  // namespace korvel
