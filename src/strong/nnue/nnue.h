// The strong engine's learnt evaluation: a network of one hidden layer per
// side (768 piece-square inputs each, seen from that side, one set of them
// per king bucket), kept up to date move by move, with a squared clipped
// ReLU and one output. Integers only: int16 accumulators, quantised
// weights. The hidden size, the king buckets and the output buckets come
// with each net file (format in tools/nnue/README.md); one net is built
// into the program.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "strong/board.h"

namespace korvel::strong::nnue {

// The piece-square inputs of one king bucket: (own 0 / their 384) + 64 *
// (piece - 1) + the square seen from the perspective's side.
constexpr int INPUTS = 768;
// The hidden size H of a file: a multiple of 32 from 32 to 2048 (the
// built-in net has 256).
constexpr int MIN_HIDDEN = 32, MAX_HIDDEN = 2048, HIDDEN_STEP = 32;
// King buckets (version 3): the own king's square, seen from its side,
// picks one of at most 64 input weight sets; a mirrored net turns the board
// round (a to h) whenever that king stands on files e-h, and its table has
// 32 entries (rank * 4 + file, files a-d).
constexpr int MAX_KING_BUCKETS = 64;
// The accumulators' clip QA is fixed; the output's quantisation QB and the
// centipawns of an output of 1 (SCALE) come with each file.
constexpr int SCALE = 400, QA = 255, QB = 64;
constexpr int MAX_SCALE = 1024, MAX_QB = 1024;
// Output weights by the men on the board: (men - 2) / 4, at most 7. A file
// may have 1, 2, 4 or 8 buckets; each of its buckets serves 8 / that many.
constexpr int OUTPUT_BUCKETS = 8;
constexpr int HEADER_BYTES = 24;  // version 1; version 2 adds the bucket count, version 3 the king buckets
constexpr size_t kingTableBytes(bool mirrored) { return mirrored ? 32 : 64; }
constexpr size_t fileBytes(int version, int buckets, int hidden = 256, int kingBuckets = 1, bool mirrored = false) {
    return HEADER_BYTES + (version >= 2 ? 4 : 0) + (version >= 3 ? 8 + kingTableBytes(mirrored) : 0) +
           2 * (size_t)kingBuckets * INPUTS * hidden + 2 * (size_t)hidden + (size_t)buckets * (4 * hidden + 4);
}
constexpr size_t FILE_BYTES = fileBytes(1, 1);
constexpr size_t MAX_FILE_BYTES = fileBytes(3, OUTPUT_BUCKETS, MAX_HIDDEN, MAX_KING_BUCKETS);

// Storage on 64-byte boundaries, for the vector loads.
template <class T>
struct AlignedAllocator {
    using value_type = T;
    AlignedAllocator() = default;
    template <class U>
    AlignedAllocator(const AlignedAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(64))); }
    void deallocate(T* p, size_t) { ::operator delete(p, std::align_val_t(64)); }
    bool operator==(const AlignedAllocator&) const { return true; }
};
template <class T>
using AlignedVector = std::vector<T, AlignedAllocator<T>>;

struct Net {
    int hidden = 256;
    int kingBuckets = 1;
    bool mirrored = false;
    // The file's table (the first 32 entries when mirrored) and, by the own
    // king's square seen from its side, bucket * 2 + 1 when the board is
    // turned round: the king's view.
    uint8_t kingTable[64] = {};
    uint8_t kingView[64] = {};
    AlignedVector<int16_t> inputWeights;   // [kingBuckets][INPUTS][hidden], feature-major
    AlignedVector<int16_t> inputBias;      // [hidden]
    AlignedVector<int16_t> outputWeights;  // [OUTPUT_BUCKETS][2 * hidden], side to move's half first
    int32_t outputBias[OUTPUT_BUCKETS] = {};
    int32_t scale = SCALE, qb = QB;  // the file's

    // A net of zeros of this shape (every evaluation 0).
    explicit Net(int hidden = 256, int kingBuckets = 1);
    const int16_t* outputRow(int bucket) const { return outputWeights.data() + (size_t)bucket * 2 * hidden; }
    int16_t* outputRow(int bucket) { return outputWeights.data() + (size_t)bucket * 2 * hidden; }
    // Sets the king buckets from a table (32 entries when mirrored, else 64).
    void setKingBuckets(int buckets, bool mirror, const uint8_t* table);
};

inline int outputBucket(int men) { return std::clamp((men - 2) / 4, 0, OUTPUT_BUCKETS - 1); }

// The net in use (set up by useBuiltInNet or loadNetFile).
extern const Net* currentNet;
// Counts the changes of net: accumulators made before a change are stale.
extern std::atomic<unsigned> netEpoch;
// True while the net evaluates; false: the hand-set terms.
constexpr bool NET_BY_DEFAULT = true;
extern bool netEnabled;

// Reads a net from memory; on failure says why and leaves `net` alone.
bool parseNet(const uint8_t* data, size_t size, Net& net, std::string& error);
// Loads a net file for every later search; on failure says why and keeps
// the net in use. Call only between searches.
bool loadNetFile(const char* path, std::string& error);
void useBuiltInNet();
// Evaluates with `net` (kept by the caller) until the next change.
void useNet(const Net& net);
// "built-in" or the file's path.
const std::string& netName();

// Centipawns from the side to move; incremental from the positions before
// on the board's undo stack (each thread keeps its own accumulators).
int evaluate(const Board& b);
// The same from scratch, with no state kept (tests).
int evaluateFresh(const Board& b);

// The output layer alone, on accumulators of net.hidden values each, with
// the weights of `bucket`: the build's SIMD path and the portable one (they
// must agree).
int outputLayer(const int16_t* us, const int16_t* them, const Net& net, int bucket);
int outputLayerPortable(const int16_t* us, const int16_t* them, const Net& net, int bucket);

// The accumulators' arithmetic: out = in + the rows added - the rows
// removed, over n values (a multiple of 32), wrapping as int16 does; out
// may be in. The build's SIMD path and the portable one (they must agree).
void addSubRows(const int16_t* in, int16_t* out, const int16_t* const* added, int addCount,
                const int16_t* const* removed, int removeCount, int n);
void addSubRowsPortable(const int16_t* in, int16_t* out, const int16_t* const* added, int addCount,
                        const int16_t* const* removed, int removeCount, int n);

}  // namespace korvel::strong::nnue
