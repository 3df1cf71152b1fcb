// The strong engine's learnt evaluation: a network of one hidden layer per
// side (768 piece-square inputs each, seen from that side), kept up to date
// move by move, with a squared clipped ReLU and one output. Integers only:
// int16 accumulators, quantised weights. The net file format is in
// tools/nnue/README.md; one net is built into the program.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <atomic>
#include <string>

#include "strong/board.h"

namespace korvel::strong::nnue {

constexpr int INPUTS = 768;
constexpr int HIDDEN = 256;
// The accumulators' clip QA is fixed; the output's quantisation QB and the
// centipawns of an output of 1 (SCALE) come with each file.
constexpr int SCALE = 400, QA = 255, QB = 64;
constexpr int MAX_SCALE = 1024, MAX_QB = 1024;
// Output weights by the men on the board: (men - 2) / 4, at most 7. A file
// may have 1, 2, 4 or 8 buckets; each of its buckets serves 8 / that many.
constexpr int OUTPUT_BUCKETS = 8;
constexpr int HEADER_BYTES = 24;  // version 1; version 2 adds the bucket count
constexpr size_t fileBytes(int version, int buckets) {
    return HEADER_BYTES + (version >= 2 ? 4 : 0) + 2 * INPUTS * HIDDEN + 2 * HIDDEN + buckets * (4 * HIDDEN + 4);
}
constexpr size_t FILE_BYTES = fileBytes(1, 1);
constexpr size_t MAX_FILE_BYTES = fileBytes(2, OUTPUT_BUCKETS);

struct alignas(64) Net {
    int16_t inputWeights[INPUTS * HIDDEN];  // feature-major
    int16_t inputBias[HIDDEN];
    int16_t outputWeights[OUTPUT_BUCKETS][2 * HIDDEN];  // side to move's half first
    int32_t outputBias[OUTPUT_BUCKETS];
    int32_t scale = SCALE, qb = QB;  // the file's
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

// The output layer alone, on accumulators of HIDDEN values each, with the
// weights of `bucket`: the build's SIMD path and the portable one (they
// must agree).
int outputLayer(const int16_t* us, const int16_t* them, const Net& net, int bucket);
int outputLayerPortable(const int16_t* us, const int16_t* them, const Net& net, int bucket);

}  // namespace korvel::strong::nnue
