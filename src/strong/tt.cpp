#include "strong/tt.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>

namespace korvel::strong {

namespace {

// A slot is two words: the entry's fields packed in one, and the key
// xor-ed with them in the other. Search threads read and write slots
// without locks; a slot torn by two writers no longer decodes to either
// key, so it is taken for another position's, never trusted.
struct Slot {
    uint64_t keyXorData;
    uint64_t data;
};

constexpr int BUCKET = 4;
struct Bucket {
    Slot slot[BUCKET];
};

Bucket* table = nullptr;
size_t bucketCount = 0;
int megabytesInUse = 0;
uint8_t generation = 0;

inline Bucket& bucketFor(uint64_t key) { return table[(size_t)(((unsigned __int128)key * bucketCount) >> 64)]; }

inline uint64_t load(uint64_t& word) { return std::atomic_ref<uint64_t>(word).load(std::memory_order_relaxed); }
inline void save(uint64_t& word, uint64_t value) { std::atomic_ref<uint64_t>(word).store(value, std::memory_order_relaxed); }

inline uint64_t pack(SMove move, int score, int eval, int depth, uint8_t genBound) {
    return (uint64_t)move | (uint64_t)(uint16_t)score << 16 | (uint64_t)(uint16_t)eval << 32 | (uint64_t)(uint8_t)depth << 48 |
           (uint64_t)genBound << 56;
}

inline uint8_t genBoundOf(uint64_t data) { return (uint8_t)(data >> 56); }
inline int depthOf(uint64_t data) { return (uint8_t)(data >> 48); }

inline void unpack(uint64_t key, uint64_t data, TTEntry& e) {
    e.key = key;
    e.move = (SMove)(data & 0xFFFF);
    e.score = (int16_t)(uint16_t)(data >> 16);
    e.eval = (int16_t)(uint16_t)(data >> 32);
    e.depth = (uint8_t)depthOf(data);
    e.genBound = genBoundOf(data);
}

inline void write(Slot& s, uint64_t key, uint64_t data) {
    save(s.data, data);
    save(s.keyXorData, key ^ data);
}

// The table's memory comes straight from the system, aligned to 2 MB and
// on 2 MB pages where the system lends them (fewer misses of the address
// cache on a table probed at random). Its pages arrive zeroed, and only
// when first touched.
constexpr size_t PAGE = 2 << 20;
size_t tableBytes = 0;

void* mapZeroed(size_t bytes) {
    const size_t total = bytes + PAGE;
    void* p = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    const uintptr_t start = (uintptr_t)p, aligned = (start + PAGE - 1) & ~(uintptr_t)(PAGE - 1);
    if (aligned > start) munmap(p, aligned - start);
    const size_t tail = total - (aligned - start) - bytes;
    if (tail) munmap((void*)(aligned + bytes), tail);
#ifdef MADV_HUGEPAGE
    madvise((void*)aligned, bytes, MADV_HUGEPAGE);
#endif
    return (void*)aligned;
}

}  // namespace

size_t tableLimitBytes = SIZE_MAX;

bool resizeTable(int megabytes) {
    if (megabytes < 1) megabytes = 1;
    if (megabytes > TT_MAX_MB) megabytes = TT_MAX_MB;
    const size_t count = ((size_t)megabytes << 20) / sizeof(Bucket);
    const size_t bytes = (count * sizeof(Bucket) + PAGE - 1) / PAGE * PAGE;
    if (bytes > tableLimitBytes) return false;
    Bucket* fresh = static_cast<Bucket*>(mapZeroed(bytes));
    if (!fresh) return false;
    if (table) munmap(table, tableBytes);
    table = fresh;
    tableBytes = bytes;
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

void prefetchTable(uint64_t key) {
    if (table) __builtin_prefetch(&bucketFor(key));
}

bool probeTable(uint64_t key, TTEntry& out) {
    if (!table) return false;
    Bucket& b = bucketFor(key);
    for (Slot& s : b.slot) {
        uint64_t data = load(s.data);
        if ((load(s.keyXorData) ^ data) == key && (genBoundOf(data) & 3)) {
            // Found in this search: not the first to go.
            const uint8_t refreshed = (uint8_t)(generation | (genBoundOf(data) & 3));
            if (refreshed != genBoundOf(data)) {
                data = (data & ~(0xFFULL << 56)) | (uint64_t)refreshed << 56;
                write(s, key, data);
            }
            unpack(key, data, out);
            return true;
        }
    }
    return false;
}

void storeTable(uint64_t key, SMove move, int score, int eval, int depth, Bound bound) {
    if (!table) return;
    Bucket& b = bucketFor(key);
    // The first slot always becomes the target: its value beats `worst`.
    Slot* target = &b.slot[0];
    uint64_t targetData = 0, targetKey = 0;
    int worst = 1 << 30;
    for (Slot& s : b.slot) {
        const uint64_t data = load(s.data);
        const uint64_t slotKey = load(s.keyXorData) ^ data;
        if (slotKey == key || !(genBoundOf(data) & 3)) {
            target = &s;
            targetData = data;
            targetKey = slotKey;
            break;
        }
        // Replace the shallowest entry, entries of older searches first.
        const int age = ((generation - (genBoundOf(data) & 0xFC)) & 0xFF) >> 2;
        const int value = depthOf(data) - 8 * age;
        if (value < worst) {
            worst = value;
            target = &s;
            targetData = data;
            targetKey = slotKey;
        }
    }
    // Keep the move of a deeper entry of the same position when none is given.
    if (move == NO_MOVE && targetKey == key) move = (SMove)(targetData & 0xFFFF);
    if (targetKey == key && bound != BOUND_EXACT && depth + 2 < depthOf(targetData) &&
        (genBoundOf(targetData) & 0xFC) == generation)
        return;
    write(*target, key, pack(move, score, eval, depth < 0 ? 0 : depth > 255 ? 255 : depth, (uint8_t)(generation | bound)));
}

int tableFullness() {
    if (!table) return 0;
    int used = 0;
    const size_t sample = bucketCount < 250 ? bucketCount : 250;
    for (size_t i = 0; i < sample; i++)
        for (Slot& s : table[i].slot) {
            const uint8_t gb = genBoundOf(load(s.data));
            if ((gb & 3) && (gb & 0xFC) == generation) used++;
        }
    return (int)(used * 1000 / (sample * BUCKET));
}

}  // namespace korvel::strong
