// The common ground of the fuzz targets: each target is an entry function
// that takes one input from a freshly reset engine. The same functions run
// under libFuzzer (one program per target, built with clang in build-fuzz)
// and in korvel_tests, which replays the seeds and the regression inputs
// of tests/fuzz/ without clang.
//
// Under runInput every input starts alike, so that a finding reproduces
// from its input alone: default settings and a new game, the random
// numbers seeded the same, the strong engine's memory cleared, the
// process's own folder emptied and made the working folder, and a work
// ceiling on every search and perft (settings.h). An exit of the program
// (quit, the end of input, an option that ends the run) comes back to
// runInput instead of ending the process.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "position/move.h"

namespace korvel::fuzz {

using Target = void (*)(const uint8_t* data, size_t size);

// The targets, named as their folders under tests/fuzz/corpus and
// tests/fuzz/regressions.
void fenInput(const uint8_t* data, size_t size);
void movesInput(const uint8_t* data, size_t size);
void pgnInput(const uint8_t* data, size_t size);
void bookInput(const uint8_t* data, size_t size);
void fentestInput(const uint8_t* data, size_t size);
void consoleInput(const uint8_t* data, size_t size);
void xboardInput(const uint8_t* data, size_t size);
void uciInput(const uint8_t* data, size_t size);
void netInput(const uint8_t* data, size_t size);
void polyglotInput(const uint8_t* data, size_t size);
void syzygyInput(const uint8_t* data, size_t size);

struct NamedTarget {
    const char* name;
    Target run;
};
constexpr NamedTarget TARGETS[] = {
    {"fen", fenInput},         {"moves", movesInput},     {"pgn", pgnInput},       {"book", bookInput},
    {"fentest", fentestInput}, {"console", consoleInput}, {"xboard", xboardInput}, {"uci", uciInput},
    {"net", netInput},         {"polyglot", polyglotInput}, {"syzygy", syzygyInput},
};

// The ceiling every input runs under: searches of at most this depth (the
// strong one also of about this many nodes), perft of at most this depth,
// testgen's timing over this many runs, the strong search on at most two
// threads (the threads' paths are reached; hundreds of them per search
// would only be slow). A command then takes at most some
// tens of milliseconds under the sanitizers, so that even an input made of
// nothing but such commands ends well within libFuzzer's time-out.
constexpr int CEILING_DEPTH = 3;
constexpr long long CEILING_STRONG_NODES = 3000;
constexpr int CEILING_PERFT_DEPTH = 2;
constexpr int CEILING_GENERATOR_RUNS = 20;
constexpr int CEILING_THREADS = 2;

// Runs one input through a target as described above.
void runInput(Target target, const uint8_t* data, size_t size);

// A broken promise of the engine: the handler is told what broke. By
// default it prints the text and aborts, which libFuzzer reports with the
// input; the replay test records a failure instead.
using FailureHandler = void (*)(const std::string& what);
void setFailureHandler(FailureHandler handler);
void fail(const std::string& what);
inline void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

// ---- for the targets

// The process's own folder (the working folder while an input runs).
const std::string& folder();
// Writes bytes into a file of that folder; returns its whole path.
std::string writeFile(const char* name, const std::string& bytes);
std::string readFile(const std::string& path);
// Standard input becomes a file of the folder holding `text`.
void feedInput(const std::string& text);
// Runs body until it returns or the program exits; true when it exited.
bool untilExit(void (*body)());
// The opening book every console input finds as openings.kvb: a few short
// lines of play, written by the engine's own book writer.
const std::string& referenceBook();

// The position's mirrors agree with the board (bitboards, checksum, the
// kings' places), the position is one the engine can play (one king
// each, no pawn on the first or last rank, the side that has just moved
// not in check). `where` names the moment in the message.
void checkPositionSound(const char* where);
// The legal moves of the position as the three generators see them: the
// square matrix's, the bitboard generator's (pseudo-legal moves that keep
// the king safe, as the search and perft take them) and the strong
// engine's on its own board filled from the position. Any difference
// fails, naming the moves.
void checkGeneratorsAgree(const char* where);
// Every legal move made and taken back leaves a sound position in between
// and the position exactly as before.
void checkMovesTakenBack(const char* where);
// A move of the square matrix generator's list equal in squares and
// promotion to m (the captured piece as the board has it); fromRow -1 if none.
Move legalMoveLike(const Move& m);

// Text of an input: the bytes up to the first zero byte.
std::string textOf(const uint8_t* data, size_t size);
// Splits off the first line (without its newline); rest gets what follows.
std::string firstLine(const std::string& text, std::string& rest);

}  // namespace korvel::fuzz

// The libFuzzer entry of a target's own program (build-fuzz only).
#ifdef KORVEL_FUZZ_MAIN
#define KORVEL_FUZZ_TARGET(function)                                                  \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {         \
        korvel::fuzz::runInput(korvel::fuzz::function, data, size);                   \
        return 0;                                                                     \
    }
#else
#define KORVEL_FUZZ_TARGET(function)
#endif
