// The static evaluation, the legal-move test and the search clock.
#pragma once

namespace korvel {

constexpr int MATE_SCORE = 10000;
constexpr int DRAW_SCORE = 5000;

extern long long evalCount;
extern double mateSeconds, repetitionSeconds, doubledPawnSeconds, castleSeconds, evalSeconds;
extern int searchStartMs;
extern int abortSearch;

int evaluate(int side);
int kingShelter(int colour);
int hasLegalMove();

}  // namespace korvel
