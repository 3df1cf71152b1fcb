// The console: the input's first line holds the command-line words (as a
// golden transcript's .args does, here blank-separated), the rest is
// standard input. Start-up runs as the program runs it, then the command
// loop, or the UCI loop when the options asked for it, until the input
// ends or a command or option ends the run. The position must be sound
// afterwards, and the move generators must agree on it.
//
// The working folder holds the opening book openings.kvb. So that no input
// can name a file outside that folder, a first line with a '/' is passed
// over; bench is passed over too (a fixed hour of searching is its job).
#include <csignal>
#include <cstring>
#include <sstream>
#include <vector>

#include "base/clock.h"
#include "base/settings.h"
#include "console/board.h"
#include "console/commands.h"
#include "console/startup.h"
#include "console/uci.h"
#include "harness.h"

namespace korvel::fuzz {

namespace {

// Outside the run: an exit jumps over the run's frames, which must hold
// nothing that needs a destructor.
std::vector<std::string> optionWords;
std::vector<char*> argv;

void startAndRun() {
    readOptions((int)argv.size(), argv.data());
    if (batch.bench) return;
    prepareGame();
    seedRandom(1);
    runBatchModes();
    if (drawMode) drawboard();
    if (uciMode)
        uciLoop(false);
    else
        commandLoop();
}

}  // namespace

void consoleInput(const uint8_t* data, size_t size) {
    std::string stream;
    const std::string options = firstLine(std::string(reinterpret_cast<const char*>(data), size), stream);
    if (options.find('/') != std::string::npos || options.find('\0') != std::string::npos) return;
    optionWords.clear();
    std::istringstream words(options);
    std::string word;
    while (words >> word) optionWords.push_back(word);
    static char program[] = "korvel";
    argv.assign(1, program);
    for (std::string& w : optionWords) argv.push_back(w.data());
    writeFile("openings.kvb", referenceBook());
    feedInput(stream);
    // Start-up ignores SIGINT, as a front end's engine must; the fuzzer's
    // own handler (a stop by Ctrl-C) comes back after the input.
    struct sigaction interrupt;
    sigaction(SIGINT, nullptr, &interrupt);
    untilExit(startAndRun);
    sigaction(SIGINT, &interrupt, nullptr);
    checkPositionSound("at the end of the console input");
    checkGeneratorsAgree("at the end of the console input");
}

}  // namespace korvel::fuzz

KORVEL_FUZZ_TARGET(consoleInput)
