#include "strong/tt.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace korvel::strong {

namespace {

constexpr int BUCKET = 4;
struct Bucket {
    TTEntry slot[BUCKET];
};

Bucket* table = nullptr;
size_t bucketCount = 0;
int megabytesInUse = 0;
uint8_t generation = 0;

inline Bucket& bucketFor(uint64_t key) { return table[(size_t)(((unsigned __int128)key * bucketCount) >> 64)]; }

}  // namespace

bool resizeTable(int megabytes) {
    if (megabytes < 1) megabytes = 1;
    if (megabytes > TT_MAX_MB) megabytes = TT_MAX_MB;
    const size_t count = ((size_t)megabytes << 20) / sizeof(Bucket);
    Bucket* fresh = static_cast<Bucket*>(calloc(count, sizeof(Bucket)));
    if (!fresh) return false;
    free(table);
    table = fresh;
    bucketCount = count;
    megabytesInUse = megabytes;
    generation = 0;
    return true;
}

int tableMegabytes() { return megabytesInUse; }

void clearTable() {
    if (table) memset(table, 0, bucketCount * sizeof(Bucket));
    generation = 0;
}

void newSearchGeneration() { generation = (uint8_t)((generation + 4) & 0xFC); }

bool probeTable(uint64_t key, TTEntry& out) {
    if (!table) return false;
    Bucket& b = bucketFor(key);
    for (TTEntry& e : b.slot)
        if (e.key == key && (e.genBound & 3)) {
            e.genBound = (uint8_t)(generation | (e.genBound & 3));
            out = e;
            return true;
        }
    return false;
}

void storeTable(uint64_t key, SMove move, int score, int eval, int depth, Bound bound) {
    if (!table) return;
    Bucket& b = bucketFor(key);
    TTEntry* target = &b.slot[0];
    int worst = 1 << 30;
    for (TTEntry& e : b.slot) {
        if (e.key == key || !(e.genBound & 3)) {
            target = &e;
            break;
        }
        // Replace the shallowest entry, entries of older searches first.
        const int age = ((generation - (e.genBound & 0xFC)) & 0xFF) >> 2;
        const int value = e.depth - 8 * age;
        if (value < worst) {
            worst = value;
            target = &e;
        }
    }
    // Keep the move of a deeper entry of the same position when none is given.
    if (move == NO_MOVE && target->key == key) move = target->move;
    if (target->key == key && bound != BOUND_EXACT && depth + 2 < target->depth && (target->genBound & 0xFC) == generation)
        return;
    target->key = key;
    target->move = move;
    target->score = (int16_t)score;
    target->eval = (int16_t)eval;
    target->depth = (uint8_t)(depth < 0 ? 0 : depth > 255 ? 255 : depth);
    target->genBound = (uint8_t)(generation | bound);
}

int tableFullness() {
    if (!table) return 0;
    int used = 0;
    const size_t sample = bucketCount < 250 ? bucketCount : 250;
    for (size_t i = 0; i < sample; i++)
        for (const TTEntry& e : table[i].slot)
            if ((e.genBound & 3) && (e.genBound & 0xFC) == generation) used++;
    return (int)(used * 1000 / (sample * BUCKET));
}

}  // namespace korvel::strong
