// The benchmark: fixed-depth searches of a built-in set of positions. Its
// total node count is the engine's signature.
#pragma once

namespace korvel {

// depth <= 0: each position's own depth. Prints one line per position, then
// the totals; the caller exits with status 0.
void runBench(int depth);

}  // namespace korvel
