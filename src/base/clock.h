// The millisecond clock. Monotonic, so that a clock set back cannot stop a
// search from timing out.
#pragma once

namespace korvel {

// Milliseconds since an arbitrary fixed point (32-bit, as durations are).
int clockMs();

// The pseudo-random generator: 0..32767, seeded once at start-up.
void seedRandom(unsigned seed);
int nextRandom();

}  // namespace korvel
