// The engine's turn and the commands that run the search without playing.
#pragma once

namespace korvel {

// Works out the time budget, searches, prints and plays the engine's move.
void takeEngineTurn();
// The budget in milliseconds from the clocks (used when searchTime is 0).
int clockBudget();
void hintCommand();
void analysisCommand();
// alpha and beta already read by the loop.
void abCommand(int alpha, int beta);

}  // namespace korvel
