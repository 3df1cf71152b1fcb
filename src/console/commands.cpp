#include "console/commands.h"

#include <climits>
#include <cstring>
#include <ctime>

#include "base/fatal.h"
#include "base/input.h"
#include "base/output.h"
#include "base/settings.h"
#include "bitboard/bbgen.h"
#include "bitboard/bitboard.h"
#include "book/book.h"
#include "book/pgn.h"
#include "console/board.h"
#include "console/diagnostics.h"
#include "console/engine.h"
#include "console/startup.h"
#include "eval/tables.h"
#include "movegen/attack.h"
#include "movegen/movegen.h"
#include "notation/notation.h"
#include "position/makemove.h"
#include "position/position.h"
#include "search/search.h"

namespace korvel {

int engineColour = BLACK;
MoveList gameHistory;
char opponentName[60] = "Unknown";
int engineClock = 1000;
int opponentClock = 1000;

namespace {

constexpr int WORD_CAPACITY = 40;      // command words: 39 characters
constexpr int RESULT_CAPACITY = 100;   // result text: 99 characters

// ---------------------------------------------------------------------------
// Reading arguments

// The next word as an argument (not logged). False at end of input.
bool readArgument(char* buf, int cap) { return readWord(buf, cap); }

// A numeric argument by its leading digits; false at end of input.
bool readNumber(int& value) {
    char buf[WORD_CAPACITY];
    if (!readArgument(buf, sizeof buf)) return false;
    value = leadingInt(buf);
    return true;
}

int saturate(long long v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return (int)v;
}

// ---------------------------------------------------------------------------
// Leaving

[[noreturn]] void quitProgram() {
    clearMoveList(gameHistory);
    releaseSearchLists();
    exitProgram();
}

// ---------------------------------------------------------------------------
// The commands

void newGame() {
    engineColour = BLACK;
    setInitialPosition();
    setInitialBitboards();
    endgameKingTables = 0;
    initEvalTables();
    computeMaterialSums();
    clearMoveList(gameHistory);
    clearChecksumHistory();
    rebuildChecksum();
    refreshGameState();
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    gameRecord.month = local.tm_mon + 1;
    gameRecord.day = local.tm_mday;
    gameRecord.year = local.tm_year;
    gameRecord.hour = local.tm_hour;
    gameRecord.minute = local.tm_min;
    strcpy(gameRecord.blackName, VERSION_STRING);
    if (bookEnabled) bookInUse = 1;
    if (drawMode) drawboard();
}

void setName(char* dest, const char* name) {
    // Names are at most 59 characters, the records hold 79.
    snprintf(dest, 80, "%s", name);
}

void playWhite() {
    engineColour = WHITE;
    setName(gameRecord.whiteName, VERSION_STRING);
    setName(gameRecord.blackName, opponentName);
}

void playBlack() {
    engineColour = BLACK;
    setName(gameRecord.whiteName, opponentName);
    setName(gameRecord.blackName, VERSION_STRING);
}

void force() { engineColour = NEITHER; }
void nothing() {}

void xboard() {
    xboardMode = 1;
    drawMode = 0;
}

void post() { showThinking = 1; }
void nopost() { showThinking = 0; }

void timeCommand() {
    int n;
    if (readNumber(n)) engineClock = saturate((long long)n * 10);
}

void otimCommand() {
    int n;
    if (readNumber(n)) opponentClock = saturate((long long)n * 10);
}

void levelCommand() {
    int moves, base, inc;
    if (!readNumber(moves) || !readNumber(base) || !readNumber(inc)) return;
    // A negative number of moves per control makes no sense: read it as a
    // whole-game control. The top value is kept one short of the limit so
    // that the budget's "moves + 1" stays an int.
    if (moves < 0) moves = 0;
    if (moves == INT_MAX) moves = INT_MAX - 1;
    gameRecord.movesPerControl = moves;
    gameRecord.baseTime = saturate((long long)base * 60000);
    gameRecord.increment = saturate((long long)inc * 1000);
    engineClock = gameRecord.baseTime;
    opponentClock = gameRecord.baseTime;
}

void searchtimeCommand() {
    int n;
    if (!readNumber(n)) return;
    if (n < 0) {
        out("** Search time must be a positive value\n");
        return;
    }
    searchTime = n;
    out("Search time set to %ld\n", (long)n);
}

void depthCommand() {
    int n;
    if (!readNumber(n)) return;
    if (n >= 1 && n <= 10) {
        searchDepth = n;
        out("Depth set to %d\n", n);
    } else {
        out("** A depth of %d is invalid [1-10]. Depth remains %d\n", n, searchDepth);
    }
}

void nameCommand() {
    char name[sizeof opponentName];  // longer names are cut to 59 characters
    if (!readArgument(name, sizeof name)) return;
    strcpy(opponentName, name);
    if (engineColour == WHITE)
        setName(gameRecord.blackName, opponentName);
    else
        setName(gameRecord.whiteName, opponentName);
    out("tellics say %s.\n", VERSION_STRING);
    flushOut();
}

void ratingCommand() {
    int engine, opponent;
    if (!readNumber(engine) || !readNumber(opponent)) return;
    if (engineColour == WHITE) {
        gameRecord.whiteElo = engine;
        gameRecord.blackElo = opponent;
    } else {
        gameRecord.blackElo = engine;
        gameRecord.whiteElo = opponent;
    }
}

void resultCommand() {
    // The blank after the word, then at most 99 characters of text; the
    // rest of a longer line is dropped.
    char line[RESULT_CAPACITY + 1];
    bool any = readRestOfLine(line, sizeof line);
    const char* text = any && line[0] ? line + 1 : "";
    // Nothing after the word: the result is unknown, which PGN writes "*".
    snprintf(gameRecord.result, sizeof gameRecord.result, "%s", text[0] ? text : "*");
    if (logGames) writeGameLog(gameHistory);
}

void savegameCommand() { writeGameLog(gameHistory); }

void drawOffer() {
    out("tellics say Sorry,... I don't yet know how to consider draw requests!\n");
    flushOut();
}

void undoCommand() {
    if (gameHistory.count == 0) {
        out("There are no moves to unmake!\n");
        return;
    }
    unmakeMove(gameHistory.head->move);
    removeFirstMove(gameHistory);
    // The statistics must describe the position now on the board, or the
    // end-of-game test would still see the taken-back mate.
    refreshGameState();
}

void hint() { hintCommand(); }
void analysis() { analysisCommand(); }

void abArguments() {
    int alpha, beta;
    if (!readNumber(alpha) || !readNumber(beta)) return;
    abCommand(alpha, beta);
}

void bookCommand() { out("%d\n", bookInUse); }

void showbookCommand() {
    showBook(gameHistory);
    flushOut();
}

void updatebookCommand() {
    if (bookEnabled)
        out("%d moves added to book\n", updateBook(gameHistory));
    else
        out("* You must have the book enabled to update it's contents\n");
}

void helpCommand() {
    out("%s\nChess Engine - code and design by Vondrel\n", VERSION_STRING);
    out("Use \"helpargs\" for a list of command line arguments and program parameters\n");
    out("Use \"helpcoms\" for a list of program commands\n");
}

void helpargsCommand() { helpargs(); }

void helpcomsCommand() {
    out("%s\nChess Engine - code and design by Vondrel\n", VERSION_STRING);
    static const char* const lines[] = {
        "Program Commands: (fully xboard/winboard compliant)\n",
        "playing:\n",
        "     new                   begins a new game\n",
        "     [let][#][let][#]      user move - eg e2e4 (coordinate notation)\n",
        "     [xxx]                 user move - eg Bxc4 (algebraic notation)\n",
        "     white                 sets Korvel to play white\n",
        "     black                 sets Korvel to play black\n",
        "     force                 sets Korvel to play neither colour\n",
        "     undo                  takes back the last move\n",
        "     go,beep,random        null - xboard commands\n",
        "     xboard,hard           null - xboard commands\n",
        "     draw                  request a drawn game\n",
        "     drawboard             draws the current position to stdout\n",
        "     post, nopost          toggles \"show thinking\" under xboard\n",
        "     searchtime [#]        sets the searchtime per move in milliseconds\n",
        "     quit,exit             exit program\n",
        "ICS commands:\n",
        "     name [str]            sets the opponents name\n",
        "     rating [#] [#]        sets ratings of players, computer then opponent.\n",
        "     level [x] [#1] [#2]   sets the clocks to initial time #1, increment #2\n",
        "     time,otim [#]         updates the clocks to # centiseconds remaining\n",
        "     result [string]       confirm the result of the game\n",
        "opening book:\n",
        "     showbook              shows all the book moves out of the current position\n",
        "     updatebook            updates the book file with the games history\n",
        "debugging:\n",
        "     book                  returns true if the computer will search the\n",
        "                           opening book for its next move\n",
        "     debugflags            shows player enpassant flags\n",
        "     showbit               prints the dynamic bitboards to stdout\n",
        "     testbit               prints the list of moves available to stdout\n",
        "     compboards            returns true if the matrix and the bitboard\n",
        "                           positions are the same\n",
        "     checksum              prints the current position checksum\n",
        "     rep                   gives the number of times the current position\n",
        "                           has been repeated in the current game\n",
        "     testalg [move]        takes a move in algebraic notation and outputs\n",
        "                           its interpretation of the move in coordinate notation\n",
        "     savegame              saves current game to the file specified by loggames\n",
        "     hint                  pretends its the computers turn\n",
        "     analysis              think about the move but do not play. Set searchtime to\n",
        "                           zero for an indefinate analysis\n",
    };
    for (const char* line : lines) out("%s", line);
}

void drawboardCommand() { drawboard(); }
void testbit() { testbitCommand(0); }
void testbitc() { testbitCommand(1); }

void testalg() {
    char word[WORD_CAPACITY];
    if (readArgument(word, sizeof word)) testalgCommand(word);
}

void perftWord() {
    char word[WORD_CAPACITY];
    perftCommand(readArgument(word, sizeof word) ? word : nullptr);
}

// ---------------------------------------------------------------------------
// The command table: a word is a command when it equals a name exactly.

struct Command {
    const char* name;
    void (*run)();
};

const Command COMMANDS[] = {
    {"new", newGame},
    {"white", playWhite},
    {"black", playBlack},
    {"force", force},
    {"go", nothing},
    {"xboard", xboard},
    {"beep", nothing},
    {"random", nothing},
    {"hard", nothing},
    {"post", post},
    {"nopost", nopost},
    {"time", timeCommand},
    {"otim", otimCommand},
    {"level", levelCommand},
    {"searchtime", searchtimeCommand},
    {"depth", depthCommand},
    {"name", nameCommand},
    {"rating", ratingCommand},
    {"result", resultCommand},
    {"savegame", savegameCommand},
    {"draw", drawOffer},
    {"undo", undoCommand},
    {"hint", hint},
    {"analysis", analysis},
    {"ab", abArguments},
    {"book", bookCommand},
    {"showbook", showbookCommand},
    {"bk", showbookCommand},
    {"updatebook", updatebookCommand},
    {"help", helpCommand},
    {"?", helpCommand},
    {"helpargs", helpargsCommand},
    {"helpcoms", helpcomsCommand},
    {"quit", quitProgram},
    {"exit", quitProgram},
    {"drawboard", drawboardCommand},
    {"showbit", showbitCommand},
    {"testbit", testbit},
    {"testbitc", testbitc},
    {"testgen", testGenerators},
    {"compboards", compboardsCommand},
    {"compbit", compbitCommand},
    {"rep", repCommand},
    {"testalg", testalg},
    {"debugflags", debugflagsCommand},
    {"perft", perftWord},
};

const Command* findCommand(const char* word) {
    for (const Command& c : COMMANDS)
        if (!strcmp(c.name, word)) return &c;
    return nullptr;
}

// ---------------------------------------------------------------------------
// A typed move

void refuse(const char* word, const char* why) {
    out("Illegal move (%s) [%s]\n", word, why);
    flushOut();
}

void playTypedMove(const char* word) {
    Move m = parseCoordinateMove(word);
    if (m.fromRow == -1) m = parseAlgebraicMove(word);
    if (m.fromRow == -1) {
        refuse(word, "no matching move");
        return;
    }
    if (m.fromRow == -2) {
        refuse(word, "ambiguous move");
        return;
    }
    const Square& from = pos.board[m.fromRow][m.fromCol];
    const Square& to = pos.board[m.toRow][m.toCol];
    if (from.piece == PAWN && m.fromCol != m.toCol && to.piece == EMPTY)
        m.piece = EP_CAPTURE;
    else
        m.piece = to.piece;
    if (!isLegalMove(m)) {
        if (debugMode) out("[move failed on condition %d]\n", moveFailCondition);
        refuse(word, "no matching move");
        return;
    }
    makeMove(m);
    addMove(gameHistory, m);
    refreshGameState();
    if (drawMode) drawboard();
}

// ---------------------------------------------------------------------------
// The end of the game is announced once; it is announced again only after
// the position has changed (a move, an undo, a new game) and the side to
// move is again without a move.

struct PositionMark {
    int ply;
    int sideToMove;
    int historyCount;
    Checksum checksum;
};

bool sameMark(const PositionMark& a, const PositionMark& b) {
    return a.ply == b.ply && a.sideToMove == b.sideToMove && a.historyCount == b.historyCount &&
           !memcmp(a.checksum.bytes, b.checksum.bytes, sizeof a.checksum.bytes);
}

PositionMark currentMark() { return PositionMark{pos.ply, pos.sideToMove, gameHistory.count, pos.checksum}; }

PositionMark announcedAt{};
bool announced = false;

}  // namespace

bool endOfGameTest() {
    int toMove = pos.sideToMove;
    int moveCount = toMove == WHITE ? pos.whiteMoveCount : pos.blackMoveCount;
    if (moveCount != 0) {
        announced = false;
        return false;
    }
    PositionMark now = currentMark();
    if (!announced || !sameMark(now, announcedAt)) {
        if (toMove == BLACK && pos.blackInCheck)
            out("1-0 {White Mates}\n");
        else if (toMove == WHITE && pos.whiteInCheck)
            out("0-1 {Black Mates}\n");
        else
            out("1/2-1/2 {Stalemate}\n");
        flushOut();
        announced = true;
        announcedAt = now;
    }
    engineColour = NEITHER;
    return true;
}

void runWord(const char* word) {
    if (const Command* c = findCommand(word))
        c->run();
    else
        playTypedMove(word);
}

void commandLoop() {
    char word[WORD_CAPACITY];
    for (;;) {
        if (debugMode) out("compboards returns %d\n", compareBoards());
        endOfGameTest();

        // Whatever is waiting to be seen goes out before we wait for input.
        flushOut();
        if (!readWord(word, sizeof word)) quitProgram();  // end of input: as quit
        logCommandWord(word);
        runWord(word);
        if (pos.sideToMove == engineColour) takeEngineTurn();
    }
}

}  // namespace korvel
