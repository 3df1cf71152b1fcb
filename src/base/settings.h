// The settings of the run: read from the command line at start-up and
// changed by commands while the engine runs.
#pragma once
#include <cstdio>

namespace korvel {

constexpr const char* VERSION_STRING = "Korvel v1.7";
constexpr int NAME_CAPACITY = 256;  // bookFile, gameLogFile: 255 characters
constexpr const char* DEFAULT_BOOK_FILE = "openings.kvb";

extern int searchDepth;     // 4
extern int depthGiven;      // 0
extern int searchTime;      // 0 (ms; 0 = no fixed time)
extern int epsilon;         // 50
// The epsilon option is clamped to +-EPSILON_LIMIT: wider than any score
// difference, small enough that score +- epsilon cannot overflow.
constexpr int EPSILON_LIMIT = 100000;
extern int qdepth;          // 0
extern char bookFile[NAME_CAPACITY];     // "openings.kvb"
extern int bookEnabled;     // 1
extern int bookInUse;       // 1
// A Polyglot book plays its heaviest reply (1) instead of one at random in
// proportion to the weights (0): the bestbookmove option, UCI's Best Book Move.
extern int bestBookMove;    // 0
extern char gameLogFile[NAME_CAPACITY];  // "gamelog.pgn"
extern int logGames;        // 0
extern int drawMode;        // 1
extern int debugMode;       // 0
extern int statsMode;       // 0
extern int whisperMode;     // 0
extern int showThinking;    // 0
extern int fenTestMode;     // 0
extern int xboardMode;      // 0
extern int analysisMode;    // 0
extern int abAlpha;         // -10001
extern int abBeta;          // 10001

// The strong engine: chosen by the strong option (or the front end's
// "Strong search" option), its table size in MiB, the front end's depth
// limit (sd), which only it honours (0 means none), and the threads it
// searches with (threads option, cores, UCI Threads).
extern int strongEngine;    // 0
extern int hashMegabytes;   // 64
extern int strongDepthLimit;  // 0
extern int searchThreads;   // 1
constexpr int SEARCH_THREADS_MAX = 256;
// The strong engine's playing level on its Elo scale (strong/level.h), set by
// the elo option or the front end's Elo option; 0 plays at full strength.
extern int playingElo;      // 0

// UCI mode: the uci option (nothing printed before the protocol's lines)
// or the uci command at the console.
extern int uciMode;         // 0

// Ceilings on the work that one command can start, 0 (the default) for
// none. Only the fuzz targets set them: an input may well ask for an hour's
// search or a perft of depth 12, which is no fault but would stall the run.
// The classic search deepens to at most `depth` plies (its fixed-depth
// search is cut to it); the strong search gets `depth` and `strongNodes` as
// limits of its own (console/workceiling.h); perft goes at most
// `perftDepth` deep and testgen times `generatorRuns` runs.
struct WorkCeiling {
    int depth = 0;
    long long strongNodes = 0;
    int perftDepth = 0;
    int generatorRuns = 0;
    int threads = 0;  // the strong search's threads
};
extern WorkCeiling workCeiling;

// The book installed with the program, the one read when no bookfile is
// given and there is no openings.kvb in the working folder; nullptr when
// this program was not built for installing.
extern const char* installedBookFile;  // nullptr

// The console log: on while consoleLogFile is open.
extern FILE* consoleLogFile;
void closeConsoleLog();
// Writes "in: %s\n" for a command word when the log is on.
void logCommandWord(const char* word);

// The FEN the current game began from; empty when it began from the
// initial position (the PGN log writes it as the game's set-up).
constexpr int FEN_LINE_CAPACITY = 200;
extern char startFen[FEN_LINE_CAPACITY];

// The header data of the current game, read by the PGN writer.
struct GameRecord {
    char event[80];
    char site[80];
    int month, day, year, hour, minute;
    int roundNumber;
    char whiteName[80];
    char blackName[80];
    char result[100];
    int whiteElo, blackElo;
    int baseTime;        // milliseconds once level has been given
    int increment;       // milliseconds once level has been given
    int movesPerControl;
};
extern GameRecord gameRecord;

// Stores the defaults of a fresh run into gameRecord.
void setGameRecordDefaults();

// Reads a number by its leading digits: optional blanks and sign, then
// decimal digits up to the first other character; no digits reads 0.
// Saturates at the limits of int instead of overflowing.
int leadingInt(const char* text);

// Copies text into a buffer of the given capacity only when it fits;
// returns false (and leaves the buffer alone) when it would be cut.
bool copyName(char* dest, int capacity, const char* text);

// Settings back to their start-up defaults (for tests).
void resetSettings();

}  // namespace korvel
