#include "console/startup.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

#include "base/clock.h"
#include "base/fatal.h"
#include "base/input.h"
#include "base/output.h"
#include "base/settings.h"
#include "bitboard/bitboard.h"
#include "book/book.h"
#include "book/format.h"
#include "book/pgn.h"
#include "console/board.h"
#include "console/commands.h"
#include "console/strongplay.h"
#include "eval/tables.h"
#include "movegen/movegen.h"
#include "notation/fen.h"
#include "console/fentest.h"
#include "position/makemove.h"
#include "position/movelist.h"
#include "position/position.h"
#include "review/review.h"
#include "search/bench.h"
#include "strong/nnue/nnue.h"
#include "syzygy/syzygy.h"

namespace korvel {

BatchRequests batch;

namespace {

// The start-up words by group, as helpargs lists them; the words added
// since (added) are listed only by --help.
struct HelpLine {
    const char* group;  // starts a group when set
    const char* text;
    bool added;
};

const HelpLine HELP_LINES[] = {
    {"program strength:\n", "     depth [1-10]             sets the search depth [0] *currently disabled - use searchtime*\n", false},
    {nullptr, "     qdepth [#]               sets the quiescence search depth [0] *currently disabled*\n", false},
    {nullptr, "     epsilon [#]              sets the apsiration search window size [50]\n", false},
    {nullptr, "     searchtime [#]           sets the searchtime per move in milliseconds [auto]\n", false},
    {nullptr, "     strong                   plays with the strong engine instead of the original search\n", true},
    {nullptr, "     hash [#]                 sets the strong engine's table size in MiB [64]\n", true},
    {nullptr, "     threads [#]              sets the strong engine's search threads [1]\n", true},
    {nullptr, "     evalfile [filename]      loads the strong engine's net from a file [built-in]\n", true},
    {nullptr, "     handeval                 gives the strong engine its hand-set evaluation instead of its net\n", true},
    {nullptr, "     syzygy [folders]         the strong engine's Syzygy endgame tables (folders joined by :)\n", true},
    {nullptr, "     elo [#]                  plays the strong engine at a level from 500 to 2900 on its Elo scale\n", true},
    {nullptr, "                              (0: full strength) [0]\n", true},
    {"opening book:\n", "     nobook                   disables the opening book\n", false},
    {nullptr, "     bookfile [filename]      specify the opening book file [openings.kvb]\n", false},
    {nullptr, "     bestbookmove             a Polyglot book plays its heaviest move, not one at random by weight\n", true},
    {nullptr, "     makebook                 creates a new book file (overwrites the old one)\n", false},
    {nullptr, "                              with the name specified by bookfile\n", false},
    {nullptr, "     buildpgn [filename] [#]  builds (or extends) the opening book by adding the first # moves\n", false},
    {nullptr, "                              from each game in filename\n", false},
    {"i/o, tests:\n", "     fenfile [filename]       loads the first FEN position in the file as the starting position\n", false},
    {nullptr, "     fentest [filename]       runs a test on FEN posiitons. File format is FEN position and solution\n", false},
    {nullptr, "                              in algebraic notation on alternating lines\n", false},
    {nullptr, "     readpgn [filename]       reads in the first game in a PGN file\n", false},
    {nullptr, "     loggames [filename]      logs all games in PGN format to filename upon receipt of the result command\n", false},
    {nullptr, "     uci                      speaks UCI from the start, for front ends that say uci first\n", true},
    {nullptr, "     logconsole               copies the console's output into the file console.N\n", true},
    {nullptr, "     review [in] [out]        reviews every game of the PGN file in with the strong engine,\n", true},
    {nullptr, "                              writes it with evaluations, marks and better moves to out\n", true},
    {nullptr, "     reviewnodes [#]          sets the review's nodes per position [300000]\n", true},
    {nullptr, "     reviewtime [#]           sets the review's time per position in milliseconds [450]\n", true},
    {nullptr, "     plot [folder]            with review: writes an evaluation graph (SVG) per game there\n", true},
    {nullptr, "     bench [depth]            searches a set of positions to a depth, prints the nodes, ends;\n", true},
    {nullptr, "                              the last word (with strong: the strong engine's benchmark)\n", true},
    {"debugging:\n", "     draw                     enables draw mode - the board will be drawn\n", false},
    {nullptr, "                              in ascii text to stdout after each move\n", false},
    {nullptr, "     debug                    prints lots of debugging info to stdout\n", false},
    {nullptr, "     stats                    prints the search stats after each tree search\n", false},
    {nullptr, "     whisper                  sets Korvel to output some search stats to ICS\n", false},
    {nullptr, "                              after each move search\n", false},
    {nullptr, "     showthink                enables verbose output while thinking about moves\n", false},
    {nullptr, "     help                     prints the first list of arguments and ends\n", true},
    {nullptr, "     --help, -h               prints this list and ends\n", true},
};

void printHelpLines(bool withAdded) {
    out("%s\nChess Engine - code and design by Vondrel\n", VERSION_STRING);
    out("Command Line Arguments: [options or defaults in brackets]\n");
    for (const HelpLine& line : HELP_LINES) {
        if (line.added && !withAdded) continue;
        if (line.group) out("%s", line.group);
        out("%s", line.text);
    }
}

}  // namespace

void helpargs() { printHelpLines(false); }

void helpargsAll() { printHelpLines(true); }

void stripNewlines(char* line) {
    char* w = line;
    for (const char* r = line; *r; r++)
        if (*r != '\n') *w++ = *r;
    *w = 0;
}

void openConsoleLog() {
    // A second logconsole starts a new file; the first one is closed rather
    // than left open and unused.
    closeConsoleLog();
    char name[16];
    for (int c = '0'; c <= '}'; c++) {
        snprintf(name, sizeof name, "console.%c", c);
        if (access(name, F_OK) != 0) break;
    }
    // When every name up to console.} exists, the loop ends on that name and
    // the file is emptied by the open below.
    consoleLogFile = fopen(name, "wt");
    if (consoleLogFile)
        out("Console logging is Enabled\n");
    else
        out("Console logging is Disabled (Unable to open file)\n");
}

namespace {

// The file-name options: a missing word or a name that does not fit its
// buffer ends the run with a message, rather than reading past argv or
// cutting the name.
void missingName(const char* what) {
    out("*** You must supply a filename for %s\n", what);
    exitProgram();
}

void takeName(char* dest, int capacity, const char* text, const char* option) {
    if (!copyName(dest, capacity, text)) {
        out("*** The filename given to %s is too long (at most %d characters)\n", option, capacity - 1);
        exitProgram();
    }
}

void unknownParameter(const char* word) {
    out("[%s] is an Unknown Parameter\n", word);
    helpargs();
    exitProgram();
}

void makeBook() {
    if (!createBook()) {
        out("*** Unable to create the book file [%s]\n", bookFile);
        exitProgram();
    }
    out("The book file was created.\n");
    exitProgram();
}

}  // namespace

void readOptions(int argc, char** argv) {
    memset(&batch, 0, sizeof batch);
    batch.reviewNodes = -1;
    for (int i = 1; i < argc; i++) {
        const char* w = argv[i];
        const bool hasValue = i + 1 < argc;
        if (strcmp(w, "depth") == 0 && hasValue) {
            int n = leadingInt(argv[++i]);
            searchDepth = n;
            depthGiven = 1;
            if (n < 1 || n > 30) {
                out("Given depth is not inbounds (1-30)\n");
                exitProgram();
            }
        } else if (strcmp(w, "searchtime") == 0) {
            if (!hasValue) continue;
            int n = leadingInt(argv[++i]);
            if (depthGiven) {
                out("Cannot specify both depth & time modes on command line\n");
                exitProgram();
            }
            if (n < 0) {
                out("Given search time is invalid (>0)\n");
                exitProgram();
            }
            searchTime = n;
            if (n == 0)
                out("Search time set to auto/infinite\n");
            else
                out("Search time set to %ldms\n", (long)n);
        } else if (strcmp(w, "epsilon") == 0) {
            if (!hasValue) continue;
            int n = leadingInt(argv[++i]);
            // A window wider than any score changes nothing, and a bounded
            // one keeps score +- epsilon from overflowing.
            if (n > EPSILON_LIMIT) n = EPSILON_LIMIT;
            if (n < -EPSILON_LIMIT) n = -EPSILON_LIMIT;
            epsilon = n;
            out("Epsilon set to %d\n", n);
        } else if (strcmp(w, "qdepth") == 0) {
            if (!hasValue) continue;
            int n = leadingInt(argv[++i]);
            qdepth = n;
            out("Quiescence depth set to %d\n", n);
        } else if (strcmp(w, "bookfile") == 0) {
            if (!hasValue) missingName("the opening book");
            takeName(bookFile, NAME_CAPACITY, argv[++i], "bookfile");
        } else if (strcmp(w, "fenfile") == 0) {
            if (!hasValue) missingName("the FEN start position");
            takeName(batch.fenFile, BATCH_NAME_CAPACITY, argv[++i], "fenfile");
            batch.fenStart = 1;
        } else if (strcmp(w, "fentest") == 0) {
            if (!hasValue) missingName("the FEN test");
            takeName(batch.fenFile, BATCH_NAME_CAPACITY, argv[++i], "fentest");
            fenTestMode = 1;
        } else if (strcmp(w, "readpgn") == 0) {
            if (!hasValue) missingName("reading PGN games");
            takeName(batch.pgnFile, BATCH_NAME_CAPACITY, argv[++i], "readpgn");
            batch.pgnDisplay = 1;
        } else if (strcmp(w, "buildpgn") == 0) {
            if (i + 2 >= argc) {
                out("*** You must supply a filename and a number of moves for building the book\n");
                exitProgram();
            }
            takeName(batch.pgnFile, BATCH_NAME_CAPACITY, argv[++i], "buildpgn");
            batch.bookBuildPlies = leadingInt(argv[++i]);
            batch.bookBuild = 1;
        } else if (strcmp(w, "review") == 0) {
            if (i + 2 >= argc) {
                out("*** You must supply a PGN file to review and a file for the review\n");
                exitProgram();
            }
            takeName(batch.reviewIn, BATCH_NAME_CAPACITY, argv[++i], "review");
            takeName(batch.reviewOut, BATCH_NAME_CAPACITY, argv[++i], "review");
            batch.review = 1;
        } else if (strcmp(w, "reviewnodes") == 0) {
            // A budget word without its value at the end changes nothing.
            if (!hasValue) continue;
            const int n = leadingInt(argv[++i]);
            batch.reviewNodes = n < 1 ? 1 : n;
        } else if (strcmp(w, "reviewtime") == 0) {
            if (!hasValue) continue;
            const int n = leadingInt(argv[++i]);
            batch.reviewTimeMs = n < 1 ? 1 : n;
        } else if (strcmp(w, "plot") == 0) {
            if (!hasValue) missingName("the review's plots");
            takeName(batch.plotDir, BATCH_NAME_CAPACITY, argv[++i], "plot");
        } else if (strcmp(w, "whisper") == 0) {
            whisperMode = 1;
            out("Whisper Enabled\n");
        } else if (strcmp(w, "showthink") == 0) {
            showThinking = 1;
        } else if (strcmp(w, "strong") == 0) {
            strongEngine = 1;
        } else if (strcmp(w, "uci") == 0) {
            // The front end speaks first: no board, no version line.
            uciMode = 1;
            drawMode = 0;
        } else if (strcmp(w, "hash") == 0 && hasValue) {
            // The strong engine's table in MiB; out of range values are
            // brought to the nearest size it can have.
            int n = leadingInt(argv[++i]);
            hashMegabytes = n < 1 ? 1 : n > 65536 ? 65536 : n;
        } else if (strcmp(w, "threads") == 0 && hasValue) {
            // The strong engine's search threads, brought into 1 to the most it runs.
            int n = leadingInt(argv[++i]);
            searchThreads = n < 1 ? 1 : n > SEARCH_THREADS_MAX ? SEARCH_THREADS_MAX : n;
        } else if (strcmp(w, "evalfile") == 0 && hasValue) {
            // The strong engine's net from a file; a bad file leaves the
            // built-in net in place.
            std::string error;
            if (strong::nnue::loadNetFile(argv[++i], error))
                strong::nnue::netEnabled = true;
            else
                out("*** %s; the built-in net stays\n", error.c_str());
        } else if (strcmp(w, "syzygy") == 0 && hasValue) {
            // The strong engine's endgame tables: problems are named, and
            // a folder without tables is said to be one.
            const char* paths = argv[++i];
            const int tables = syzygy::syzygyInit(paths);
            for (const std::string& problem : syzygy::syzygyTakeProblems()) out("*** %s\n", problem.c_str());
            if (tables == 0 && paths[0]) out("*** no endgame tables in %s\n", paths);
        } else if (strcmp(w, "elo") == 0 && hasValue) {
            // A playing level of the strong engine; 0 is full strength.
            setPlayingElo(leadingInt(argv[++i]));
        } else if (strcmp(w, "handeval") == 0) {
            // The strong engine's hand-set evaluation instead of its net.
            strong::nnue::netEnabled = false;
        } else if (strcmp(w, "bestbookmove") == 0) {
            bestBookMove = 1;
        } else if (strcmp(w, "nobook") == 0) {
            bookEnabled = 0;
            bookInUse = 0;
            out("Book mode disabled\n");
        } else if (strcmp(w, "draw") == 0) {
            drawMode = 1;
            out("DRAW mode ON\n");
        } else if (strcmp(w, "debug") == 0) {
            debugMode = 1;
            out("DEBUG mode ON\n");
        } else if (strcmp(w, "loggames") == 0) {
            if (!hasValue) {
                out("*** You must supply a filename for game logging\n");
                exitProgram();
            }
            takeName(gameLogFile, NAME_CAPACITY, argv[++i], "loggames");
            logGames = 1;
            out("Game logging on. Dump file is %s\n", gameLogFile);
        } else if (strcmp(w, "stats") == 0) {
            statsMode = 1;
        } else if (strcmp(w, "makebook") == 0) {
            makeBook();
        } else if (strcmp(w, "help") == 0) {
            helpargs();
            exitProgram();
        } else if (strcmp(w, "--help") == 0 || strcmp(w, "-h") == 0) {
            // Every start-up word, the ones added since the first list
            // included; asked for, so no failure.
            helpargsAll();
            exitWithStatus(0);
        } else if (strcmp(w, "logconsole") == 0) {
            openConsoleLog();
        } else if (strcmp(w, "bench") == 0) {
            // bench [depth] closes the line: the benchmark runs right after
            // the preparation, so nothing after it could take effect.
            if (argc - i - 1 > 1) {
                out("*** bench must be the last option: bench [depth]\n");
                exitProgram();
            }
            batch.bench = 1;
            if (hasValue) batch.benchDepth = leadingInt(argv[++i]);
        } else {
            unknownParameter(w);
        }
    }
}

bool readableFile(const char* name) {
    FILE* f = fopen(name, "rb");
    if (f) fclose(f);
    return f != nullptr;
}

void useInstalledBookIfNoneHere() {
    // Front ends start engines in any folder: without a book of its own
    // there, Korvel reads the one installed with it. A book named on the
    // command line is taken as named.
    if (strcmp(bookFile, DEFAULT_BOOK_FILE) || readableFile(bookFile)) return;
    if (installedBookFile && readableFile(installedBookFile)) copyName(bookFile, NAME_CAPACITY, installedBookFile);
}

void prepareGame() {
    signal(SIGINT, SIG_IGN);
    setInitialPosition();
    initBitboardTables();
    initEvalTables();
    computeMaterialSums();

    setGameRecordDefaults();
    clearChecksumHistory();
    engineColour = BLACK;
    strcpy(opponentName, "Unknown");
    engineClock = 1000;
    opponentClock = 1000;

    rebuildChecksum();
    refreshGameState();
    seedRandom((unsigned)(time(nullptr) / 2));

    if (bookEnabled) {
        useInstalledBookIfNoneHere();
        // Korvel's own book or a Polyglot book, told by the file's content;
        // anything else leaves the game without a book.
        const BookCheck check = examineBookFile(bookFile);
        if (check.format == BookFormat::Unreadable || check.format == BookFormat::Refused) {
            bookInUse = 0;
            bookEnabled = 0;
            if (!uciMode) {
                if (check.format == BookFormat::Unreadable)
                    out("Book mode disabled - file [%s] is not readable\n", bookFile);
                else
                    out("Book mode disabled - file [%s] %s\n", bookFile, check.problem.c_str());
            }
        }
    }
    if (!uciMode) out("%s\n", VERSION_STRING);
    flushOut();
}

namespace {

// Counts the games of the file, then shows each one's final position and
// waits for a word before the next.
void showPgnGames() {
    const int games = countPgnGames(batch.pgnFile);
    MoveList game;
    FILE* f = fopen(batch.pgnFile, "rt");
    if (!f) {
        out("PGN File Does not exist\n");
        exitProgram();
    }
    int number = 0;
    char word[256];
    while (readPgnGame(f, game)) {
        number++;
        out("Game #%d/%d after %d moves.\n", number, games, game.count);
        drawboard();
        readWord(word, sizeof word);
    }
    clearMoveList(game);
    fclose(f);
    exitProgram();
}

// Every game of the file searched by the strong engine and written back
// annotated. Ends the run: status 0 when every game was read whole.
void reviewGames() {
    // A long review may be stopped with Ctrl-C, unlike a game at the console;
    // the games reviewed so far stay in the file.
    signal(SIGINT, SIG_DFL);
    applyHashSize();
    // Either word alone sets that limit only; neither keeps both defaults.
    review::Budget budget;
    if (batch.reviewNodes > 0 || batch.reviewTimeMs > 0) {
        budget.nodes = batch.reviewNodes > 0 ? batch.reviewNodes : 0;
        budget.timeMs = batch.reviewTimeMs;
    }
    budget.threads = searchThreads;
    const int status =
        review::runReview(batch.reviewIn, batch.reviewOut, budget, batch.plotDir[0] ? batch.plotDir : nullptr);
    if (status == 0) exitWithStatus(0);
    exitProgram();
}

// The first line of the file becomes the start position; the engine then
// waits for the user to say which side it plays, without its book.
void loadStartPosition() {
    char line[FEN_LINE_CAPACITY];
    bool usable = false;
    FILE* f = fopen(batch.fenFile, "rt");
    if (f) {
        if (fgets(line, sizeof line, f)) {
            stripNewlines(line);
            usable = strlen(line) >= 5;
        }
        fclose(f);
    }
    if (!usable) {
        out("Input Error");
    } else {
        out("First FEN is: %s\n", line);
        strcpy(startFen, line);
        loadFen(line);
    }
    engineColour = NEITHER;
    bookEnabled = 0;
    bookInUse = 0;
}

}  // namespace

void runBatchModes() {
    if (batch.review) reviewGames();
    if (batch.pgnDisplay) showPgnGames();
    if (batch.bookBuild) {
        buildBookFromPgn(batch.pgnFile, batch.bookBuildPlies);
        exitProgram();
    }
    if (batch.fenStart) loadStartPosition();
    if (fenTestMode) {
        if (strongEngine) fenTestSearch = strongFenTestSearch;
        runFenTest(batch.fenFile);
        out("Test Finished.\n");
        exitProgram();
    }
}

void startup(int argc, char** argv) {
    readOptions(argc, argv);
    prepareGame();
    if (batch.bench) {
        if (strongEngine)
            strongBench(batch.benchDepth);
        else
            runBench(batch.benchDepth);
        exitWithStatus(0);
    }
    runBatchModes();
    if (drawMode) drawboard();
}

}  // namespace korvel
