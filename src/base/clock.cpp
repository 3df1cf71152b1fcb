#include "base/clock.h"

#include <ctime>

namespace korvel {

int clockMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    long long ms = (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
    return (int)(unsigned)(ms & 0x7fffffff);
}

// A linear congruential generator with the classic 15-bit output, so that
// a book index can never run past 32767.
static unsigned long randomState = 1;

void seedRandom(unsigned seed) { randomState = seed; }

int nextRandom() {
    randomState = randomState * 1103515245 + 12345;
    return (int)((randomState / 65536) % 32768);
}

}  // namespace korvel
