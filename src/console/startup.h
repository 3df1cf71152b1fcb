// Start-up: the command-line options, the game's preparation, the batch modes.
#pragma once
#include "base/settings.h"

namespace korvel {

// FEN and PGN file names hold 99 characters; longer ones are refused.
constexpr int BATCH_NAME_CAPACITY = 100;
// The first line of a FEN start file is read up to 199 characters
// (FEN_LINE_CAPACITY, with startFen in settings.h).

// The batch jobs the options ask for; they live only through start-up.
struct BatchRequests {
    char fenFile[BATCH_NAME_CAPACITY];  // shared by fenfile and fentest
    char pgnFile[BATCH_NAME_CAPACITY];  // shared by readpgn and buildpgn
    int bookBuildPlies;
    int fenStart;    // fenfile
    int pgnDisplay;  // readpgn
    int bookBuild;   // buildpgn
    int bench;       // bench [depth]
    int benchDepth;
    // review IN OUT, with its budget (reviewnodes, reviewtime) and plot DIR.
    char reviewIn[BATCH_NAME_CAPACITY];
    char reviewOut[BATCH_NAME_CAPACITY];
    char plotDir[BATCH_NAME_CAPACITY];
    int review;
    long long reviewNodes;  // -1: the default budget
    int reviewTimeMs;
};
extern BatchRequests batch;

void helpargs();
// The whole list, the start-up words added since the first one included.
void helpargsAll();
void stripNewlines(char* line);

// Reads the words after the program name into the settings and the batch
// requests; the options that end the run (help, makebook, errors) exit here.
void readOptions(int argc, char** argv);
// Opens the console log under the first free name console.0, console.1, ...
void openConsoleLog();
// True when the file can be opened for reading.
bool readableFile(const char* name);
// With the default book name and no such file in the working folder, the
// book becomes the installed one (when there is one).
void useInstalledBookIfNoneHere();
// The preparation after the options: position, tables, game record,
// checksum, statistics, random seed, book check and the version line
// (which UCI mode leaves out, with the book note).
void prepareGame();
// The batch jobs in their order; returns only when the game is to go on.
void runBatchModes();

// Reads the options, prepares the game and runs the batch modes; returns
// when the command loop is to start.
void startup(int argc, char** argv);

}  // namespace korvel
