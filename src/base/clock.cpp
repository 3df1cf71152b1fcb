#include "base/clock.h"

#include <ctime>

namespace korvel {

// The evaluation reads the clock several times a call, so the cheap coarse
// clock serves (its resolution, a few milliseconds, is finer than any time
// budget). Counting from the first reading keeps the 32-bit milliseconds far
// from wrapping however long the machine has been up.
static long long readMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static const long long clockOrigin = readMs();

int clockMs() { return (int)(readMs() - clockOrigin); }

// A linear congruential generator with the classic 15-bit output, so that
// a book index can never run past 32767.
static unsigned long randomState = 1;

void seedRandom(unsigned seed) { randomState = seed; }

int nextRandom() {
    randomState = randomState * 1103515245 + 12345;
    return (int)((randomState / 65536) % 32768);
}

}  // namespace korvel
