// The transposition table: the strong engine's one large allocation.
// Entries of 16 bytes in buckets of four; the whole key is kept, so a slot
// is trusted only when the key matches. Several search threads may probe
// and store at once: an entry half written by one and half by another never
// matches a key.
#pragma once
#include <cstddef>
#include <cstdint>

#include "strong/board.h"

namespace korvel::strong {

enum Bound : uint8_t { BOUND_NONE = 0, BOUND_UPPER = 1, BOUND_LOWER = 2, BOUND_EXACT = 3 };

struct TTEntry {
    uint64_t key;
    SMove move;
    int16_t score;
    int16_t eval;
    uint8_t depth;
    uint8_t genBound;  // generation in the high six bits, bound in the low two
};

constexpr int TT_DEFAULT_MB = 64;
constexpr int TT_MAX_MB = 65536;

// Resizes (and clears) the table; false when the memory cannot be had, the
// old table then kept.
bool resizeTable(int megabytes);
// Sizes beyond this many bytes are refused as if the memory could not be
// had (no limit unless set; the fuzz targets act out a small machine).
extern size_t tableLimitBytes;
int tableMegabytes();
void clearTable();
// A new search: older entries become the first to be replaced.
void newSearchGeneration();
// Asks the memory for the key's bucket ahead of its probe.
void prefetchTable(uint64_t key);
// True when the key was found; the entry is copied out.
bool probeTable(uint64_t key, TTEntry& out);
void storeTable(uint64_t key, SMove move, int score, int eval, int depth, Bound bound);
// Per mille of a sample of slots used in this search (UCI's hashfull).
int tableFullness();

}  // namespace korvel::strong
