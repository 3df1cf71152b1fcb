// The strong engine's learnt evaluation: a network of one hidden layer per
// side (768 piece-square inputs each, seen from that side), kept up to date
// move by move, with a squared clipped ReLU and one output. Integers only:
// int16 accumulators, quantised weights. The net file format is in
// tools/nnue/README.md; one net is built into the program.
#pragma once
#include <cstddef>
#include <cstdint>
#include <atomic>
#include <string>

#include "strong/board.h"

namespace korvel::strong::nnue {

constexpr int INPUTS = 768;
constexpr int HIDDEN = 256;
constexpr int SCALE = 400, QA = 255, QB = 64;
constexpr int HEADER_BYTES = 24;
constexpr size_t FILE_BYTES = HEADER_BYTES + 2 * INPUTS * HIDDEN + 2 * HIDDEN + 4 * HIDDEN + 4;

struct alignas(64) Net {
    int16_t inputWeights[INPUTS * HIDDEN];  // feature-major
    int16_t inputBias[HIDDEN];
    int16_t outputWeights[2 * HIDDEN];      // side to move's half first
    int32_t outputBias;
};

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

// The output layer alone, on accumulators of HIDDEN values each: the
// build's SIMD path and the portable one (they must agree).
int outputLayer(const int16_t* us, const int16_t* them, const Net& net);
int outputLayerPortable(const int16_t* us, const int16_t* them, const Net& net);

}  // namespace korvel::strong::nnue
