#include "console/commands.h"

#include <climits>
#include <cctype>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "base/input.h"
#include "base/output.h"
#include "base/settings.h"
#include "bitboard/bbgen.h"
#include "bitboard/bitboard.h"
#include "book/book.h"
#include "book/pgn.h"
#include "console/analyze.h"
#include "console/board.h"
#include "console/diagnostics.h"
#include "console/engine.h"
#include "console/startup.h"
#include "console/strongplay.h"
#include "console/uci.h"
#include "console/xboard960.h"
#include "eval/tables.h"
#include "movegen/attack.h"
#include "movegen/movegen.h"
#include "notation/fen.h"
#include "notation/notation.h"
#include "position/makemove.h"
#include "position/position.h"
#include "search/search.h"
#include "strong/level.h"
#include "strong/nnue/nnue.h"
#include "strong/strong.h"
#include "syzygy/syzygy.h"

namespace korvel {

int engineColour = BLACK;
MoveList gameHistory;
char opponentName[60] = "Unknown";
int engineClock = 1000;
int opponentClock = 1000;
int protocolVersion = 0;
int usermovePrefix = 1;
int frontEndSentGo = 0;

bool gameFromSetUp() { return startFen[0] != 0; }

bool frontEndMode() { return xboardMode || protocolVersion >= 2; }

namespace {

// Set by white and black for the engine's turn that follows them; when the
// engine moves on it, the answer stands until the next word other than go,
// time or otim (the clocks may come between the colour and go).
bool colourWordJustSeen = false;
bool colourWordAnswered = false;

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

int saturate(double v) {
    if (v >= (double)INT_MAX) return INT_MAX;
    if (v <= (double)INT_MIN) return INT_MIN;
    return (int)v;
}

// A number of units with an optional fraction ("0.1", "2.5"), read like
// leading digits: blanks, a sign, digits, then a point and more digits;
// whatever follows ends it.
double leadingDecimal(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') p++;
    double sign = 1;
    if (*p == '+' || *p == '-') sign = *p++ == '-' ? -1 : 1;
    double value = 0;
    while (*p >= '0' && *p <= '9') value = value * 10 + (*p++ - '0');
    if (*p == '.' && p[1] >= '0' && p[1] <= '9') {
        p++;
        for (double scale = 0.1; *p >= '0' && *p <= '9'; scale *= 0.1) value += (*p++ - '0') * scale;
    }
    return sign * value;
}

int roundMs(double ms) { return saturate(ms < 0 ? ms - 0.5 : ms + 0.5); }

// Seconds with an optional fraction, in milliseconds.
int secondsToMs(const char* text) { return roundMs(leadingDecimal(text) * 1000); }

// A base time in whole minutes, or minutes:seconds ("0:30", "1:05"), in
// milliseconds.
int baseTimeToMs(const char* text) {
    const char* p = text + strspn(text, " \t");
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') p++;
    const char* digits = p;
    while (*p >= '0' && *p <= '9') p++;
    double ms = (double)leadingInt(text) * 60000;
    if (*p == ':' && p > digits) {
        const double seconds = leadingDecimal(p + 1);
        ms += (negative ? -seconds : seconds) * 1000;
    }
    return roundMs(ms);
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

void playTypedMove(const char* word);
// A game end is announced again in a new game, even in the same position.
void forgetAnnouncement();

// A new game from the position on the board: fresh evaluation tables and
// material sums, both histories emptied, the legal-move counts refreshed.
void beginGameFromBoard() {
    endgameKingTables = 0;
    initEvalTables();
    computeMaterialSums();
    clearMoveList(gameHistory);
    clearChecksumHistory();
    rebuildChecksum();
    refreshGameState();
}

void newGame() {
    engineColour = BLACK;
    setInitialPosition();
    setInitialBitboards();
    beginGameFromBoard();
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    gameRecord.month = local.tm_mon + 1;
    gameRecord.day = local.tm_mday;
    gameRecord.year = local.tm_year;
    gameRecord.hour = local.tm_hour;
    gameRecord.minute = local.tm_min;
    strcpy(gameRecord.blackName, VERSION_STRING);
    // The new game starts from the initial position, whatever the last one
    // started from.
    startFen[0] = 0;
    forgetAnnouncement();
    if (bookEnabled) bookInUse = 1;
    // What the strong engine learnt belongs to the old game.
    if (strongEngine) strong::clearSearchMemory();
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

// The engine takes the given side, with the game's names on their colours
// as white and black set them.
void takeSide(int colour) {
    if (colour == WHITE)
        playWhite();
    else
        playBlack();
}

void whiteWord() {
    playWhite();
    colourWordJustSeen = true;
}

void blackWord() {
    playBlack();
    colourWordJustSeen = true;
}

// A front end sends go to make the engine play the side on move; at the
// console go does nothing of its own. A front end that uses go waits for
// the engine's move as "move MOVE", whether it said protover or not. The
// game's names follow, as after white or black, so that the game log
// names the players on their colours.
//
// Front ends of the older protocol name the engine's colour with white or
// black just before go ("white", "go" for the engine to play White on
// move). Korvel moves as soon as it is told to play the side on move, so
// by the time go arrives that request has been answered and the opponent
// is on move: go then leaves the engine on its side instead of switching
// it to the opponent's.
void go() {
    if (!frontEndMode()) return;
    frontEndSentGo = 1;
    if (colourWordAnswered) {
        colourWordAnswered = false;
        return;
    }
    takeSide(pos.sideToMove);
}

// The engine plays the side that is not on move and waits for its move.
void playother() { takeSide(pos.sideToMove == WHITE ? BLACK : WHITE); }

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
    int moves;
    char base[WORD_CAPACITY], inc[WORD_CAPACITY];
    if (!readNumber(moves) || !readArgument(base, sizeof base) || !readArgument(inc, sizeof inc)) return;
    // A negative number of moves per control makes no sense: read it as a
    // whole-game control. The top value is kept one short of the limit so
    // that the budget's "moves + 1" stays an int.
    if (moves < 0) moves = 0;
    if (moves == INT_MAX) moves = INT_MAX - 1;
    gameRecord.movesPerControl = moves;
    // Front ends give the base as minutes or minutes:seconds and the
    // increment in seconds, fractions allowed (level 40 0:30 0.1).
    gameRecord.baseTime = baseTimeToMs(base);
    gameRecord.increment = secondsToMs(inc);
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

// A game from a set-up position has nothing to do with the book: the book
// commands answer as if it were disabled.
void showbookCommand() {
    const int saved = bookEnabled;
    if (gameFromSetUp()) bookEnabled = 0;
    showBook(gameHistory);
    bookEnabled = saved;
    flushOut();
}

void updatebookCommand() {
    if (bookEnabled && !gameFromSetUp())
        out("%d moves added to book\n", updateBook(gameHistory));
    else
        out("* You must have the book enabled to update it's contents\n");
}

void helpCommand() {
    out("%s\nChess Engine - code and design by Vondrel\n", VERSION_STRING);
    out("Use \"helpargs\" for a list of command line arguments and program parameters\n");
    out("Use \"helpcoms\" for a list of program commands\n");
}

// At the console "?" asks for help. From a front end it means "move now",
// and Korvel reads its input only between searches: there is never a
// search to cut short, so the word is taken quietly.
void questionMark() {
    if (!frontEndMode()) helpCommand();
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
// The front end's commands (protocol version 2)

void protover() {
    int n;
    if (!readNumber(n)) return;
    // protover itself is the mark of version 2 or later.
    protocolVersion = n < 2 ? 2 : n;
    usermovePrefix = 1;
    out("feature done=0\n");
    static const char* const features[] = {
        "ping=1", "setboard=1", "usermove=1", "time=1", "draw=1", "sigint=0", "reuse=1",
        "analyze=1", "colors=0", "san=0", "variants=\"normal,fischerandom\"", "myname=\"Korvel v1.7\"", "memory=1", "smp=1",
        "egt=\"syzygy\"",
    };
    for (const char* f : features) out("feature %s\n", f);
    out("feature option=\"Strong search -check %d\"\n", strongEngine ? 1 : 0);
    out("feature option=\"EvalFile -file %s\"\n", strong::nnue::netName().c_str());
    out("feature option=\"Use NNUE -check %d\"\n", strong::nnue::netEnabled ? 1 : 0);
    out("feature option=\"Elo -spin %d 0 %d\"\n", playingElo, strong::LEVEL_ELO_MAX);
    out("feature done=1\n");
    flushOut();
}

void acceptedCommand() {
    char feature[WORD_CAPACITY];
    readArgument(feature, sizeof feature);
}

// Without usermove the front end sends its moves as bare words.
void rejectedCommand() {
    char feature[WORD_CAPACITY];
    if (readArgument(feature, sizeof feature) && !strcmp(feature, "usermove")) usermovePrefix = 0;
}

void usermove() {
    char word[WORD_CAPACITY];
    if (readArgument(word, sizeof word)) playTypedMove(word);
}

// Every command before this one is done by the time we read it.
void ping() {
    char word[WORD_CAPACITY];
    if (!readArgument(word, sizeof word)) return;
    out("pong %s\n", word);
    flushOut();
}

}  // namespace

bool wellFormedFen(const char* text, char* fen, int cap) {
    const char* p = text + strspn(text, " \t");
    const char* placement = p;
    for (int rank = 0; rank < 8; rank++) {
        int squares = 0;
        for (; *p && *p != '/' && *p != ' ' && *p != '\t'; p++) {
            if (*p >= '1' && *p <= '8')
                squares += *p - '0';
            else if (strchr("pnbrqkPNBRQK", *p))
                squares++;
            else
                return false;
        }
        if (squares != 8) return false;
        if (rank < 7 && *p++ != '/') return false;
    }
    const int placementLength = (int)(p - placement);

    char fields[5][16];
    int count = 0;
    while (count < 5) {
        p += strspn(p, " \t");
        if (!*p) break;
        int n = (int)strcspn(p, " \t");
        if (n >= (int)sizeof fields[0]) return false;
        memcpy(fields[count], p, n);
        fields[count][n] = 0;
        count++;
        p += n;
    }
    if (count < 1) return false;
    const char* side = fields[0];
    const char* castling = count > 1 ? fields[1] : "-";
    const char* ep = count > 2 ? fields[2] : "-";
    const char* halfMoves = count > 3 ? fields[3] : "0";
    const char* fullMove = count > 4 ? fields[4] : "1";
    if (strcmp(side, "w") && strcmp(side, "b")) return false;
    if (strcmp(castling, "-")) {
        if (strlen(castling) > 4) return false;
        for (const char* c = castling; *c; c++)
            if (!strchr("KQkq", *c) || strchr(c + 1, *c)) return false;
    }
    if (strcmp(ep, "-")) {
        // The square behind a pawn that has just made its double step.
        const char rank = side[0] == 'w' ? '6' : '3';
        if (strlen(ep) != 2 || ep[0] < 'a' || ep[0] > 'h' || ep[1] != rank) return false;
    }
    const char* const numbers[] = {halfMoves, fullMove};
    for (const char* number : numbers)
        if (!*number || strspn(number, "0123456789") != strlen(number) || strlen(number) > 9) return false;
    int n = snprintf(fen, cap, "%.*s %s %s %s %s %s", placementLength, placement, side, castling, ep, halfMoves,
                     fullMove);
    return n > 0 && n < cap;
}

namespace {

// A new game from the position given: both histories emptied, the engine
// waiting in force mode, the FEN kept for the game log and the book out of
// the game. A position Korvel cannot play is refused and the old game goes
// on untouched.
void setboard() {
    char line[FEN_LINE_CAPACITY];
    char fen[FEN_LINE_CAPACITY];
    if (!readRestOfLine(line, sizeof line) || !wellFormedFen(line, fen, sizeof fen) || !loadFen(fen)) {
        out("tellusererror Illegal position\n");
        flushOut();
        return;
    }
    strcpy(startFen, fen);
    engineColour = NEITHER;
    beginGameFromBoard();
    bookInUse = 0;
    forgetAnnouncement();
    if (drawMode) drawboard();
}

// Takes back the opponent's last move and the engine's reply to it.
void removeCommand() {
    undoCommand();
    undoCommand();
}

// Seconds per move. A twentieth is kept back for the time it takes to
// stop the search and send the move.
void stCommand() {
    char word[WORD_CAPACITY];
    if (!readArgument(word, sizeof word)) return;
    const int ms = secondsToMs(word);
    searchTime = ms <= 0 ? 0 : ms - ms / 20;
}

// "ponder on" and "ponder off", as some front ends send them for hard and
// easy: Korvel never thinks on the opponent's time under xboard, so either
// is taken quietly, as hard and easy are. Anything else after the word is
// refused.
void ponderCommand() {
    char line[WORD_CAPACITY];
    if (!readRestOfLine(line, sizeof line)) line[0] = 0;
    std::string word = line + strspn(line, " \t");
    while (!word.empty() && isspace((unsigned char)word.back())) word.pop_back();
    if (word == "on" || word == "off") return;
    out("Error (ponder takes on or off): ponder%s%s\n", word.empty() ? "" : " ", word.c_str());
    flushOut();
}

// A command Korvel cannot honour, with one argument: accepted quietly.
void ignoreArgument() {
    char word[WORD_CAPACITY];
    readArgument(word, sizeof word);
}

// "egtpath syzygy DIR[:DIR...]": the strong engine's endgame tables.
// Front ends send their own default folder to every engine whether or not
// it exists, so a folder that is not there is only a comment; a folder
// that is there without tables, or a table that cannot be used, is told
// to the user once. Tables of another kind are not Korvel's to read.
void egtpathCommand() {
    char line[1024];
    if (!readRestOfLine(line, sizeof line)) return;
    const char* p = line + strspn(line, " \t");
    static const char SYZYGY[] = "syzygy";
    if (strncmp(p, SYZYGY, sizeof SYZYGY - 1) || !isspace((unsigned char)p[sizeof SYZYGY - 1])) return;
    std::string paths = p + sizeof SYZYGY - 1;
    paths.erase(0, paths.find_first_not_of(" \t"));
    while (!paths.empty() && isspace((unsigned char)paths.back())) paths.pop_back();
    syzygy::SyzygyFolders folders;
    const int tables = syzygy::syzygyInit(paths, &folders);
    for (const std::string& folder : folders.unread) out("# tablebase folder %s cannot be read\n", folder.c_str());
    const std::vector<std::string> problems = syzygy::syzygyTakeProblems();
    for (const std::string& problem : problems) out("tellusererror %s\n", problem.c_str());
    if (tables == 0 && problems.empty() && folders.read > 0)
        out("tellusererror no endgame tables in %s\n", paths.c_str());
    flushOut();
}

// "option NAME=VALUE" from the front end's settings dialog.
void optionCommand() {
    char line[256];
    if (!readRestOfLine(line, sizeof line)) return;
    const char* p = line + strspn(line, " \t");
    static const char STRONG[] = "Strong search=";
    if (!strncmp(p, STRONG, sizeof STRONG - 1)) strongEngine = leadingInt(p + sizeof STRONG - 1) != 0;
    // The strong engine's net: a file (or <built-in>), and whether it plays.
    static const char EVALFILE[] = "EvalFile=", USE_NET[] = "Use NNUE=";
    if (!strncmp(p, EVALFILE, sizeof EVALFILE - 1)) {
        std::string name = p + sizeof EVALFILE - 1;
        while (!name.empty() && isspace((unsigned char)name.back())) name.pop_back();
        std::string error;
        if (name.empty() || name == "<built-in>" || name == "built-in")
            strong::nnue::useBuiltInNet();
        else if (!strong::nnue::loadNetFile(name.c_str(), error))
            out("tellusererror EvalFile %s; keeping the net %s\n", error.c_str(), strong::nnue::netName().c_str());
    }
    if (!strncmp(p, USE_NET, sizeof USE_NET - 1)) strong::nnue::netEnabled = leadingInt(p + sizeof USE_NET - 1) != 0;
    static const char ELO[] = "Elo=";
    if (!strncmp(p, ELO, sizeof ELO - 1)) setPlayingElo(leadingInt(p + sizeof ELO - 1));
}

// The table size the front end allows, in MiB; the strong engine takes it
// at its next search.
void memoryCommand() {
    int n;
    if (!readNumber(n)) return;
    hashMegabytes = n < 1 ? 1 : n > 65536 ? 65536 : n;
}

// The cores the front end allows: the strong engine's search threads.
void coresCommand() {
    int n;
    if (!readNumber(n)) return;
    searchThreads = n < 1 ? 1 : n > SEARCH_THREADS_MAX ? SEARCH_THREADS_MAX : n;
}

// A depth limit: the strong engine stops its iterations there.
void sdCommand() {
    int n;
    if (!readNumber(n)) return;
    strongDepthLimit = n > 0 ? n : 0;
}

// A front end that speaks UCI sends uci first: from here on the loop is
// the UCI loop, until quit.
void uciCommand() {
    uciLoop(true);
    quitProgram();
}

// fischerandom: a Chess960 game, played by the strong engine on a board of
// its own, until new or variant normal.
void variant() {
    char word[WORD_CAPACITY];
    if (!readArgument(word, sizeof word)) return;
    if (!strcmp(word, "fischerandom")) {
        beginChess960Game();
    } else if (!strcmp(word, "normal")) {
        endChess960Game();
    } else {
        out("Error (variant not supported): %s\n", word);
        flushOut();
    }
}

// ---------------------------------------------------------------------------
// The command table: a word is a command when it equals a name exactly.

struct Command {
    const char* name;
    void (*run)();
};

const Command COMMANDS[] = {
    {"new", newGame},
    {"white", whiteWord},
    {"black", blackWord},
    {"force", force},
    {"go", go},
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
    {"?", questionMark},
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
    {"protover", protover},
    {"uci", uciCommand},
};

// Recognised once a front end has announced itself with xboard or
// protover 2.
const Command FRONT_END_COMMANDS[] = {
    {"accepted", acceptedCommand},
    {"rejected", rejectedCommand},
    {"usermove", usermove},
    {"ping", ping},
    {"setboard", setboard},
    {"remove", removeCommand},
    {"st", stCommand},
    {"sd", sdCommand},
    {"nps", ignoreArgument},
    {"memory", memoryCommand},
    {"cores", coresCommand},
    {"ics", ignoreArgument},
    {"computer", nothing},
    {"easy", nothing},
    {"ponder", ponderCommand},
    {"pause", nothing},
    {"resume", nothing},
    {"variant", variant},
    {"option", optionCommand},
    {"egtpath", egtpathCommand},
    {"playother", playother},
    {"analyze", analyzeLoop},
};

// Front-end commands Korvel does not carry out. They are refused as
// commands, never read as moves, even from a front end that sends its
// moves as bare words.
const char* const UNSUPPORTED_FRONT_END_COMMANDS[] = {
    "edit", "exclude", "include", "setscore", "lift", "put", "hover",
};

const Command* findCommand(const char* word) {
    for (const Command& c : COMMANDS)
        if (!strcmp(c.name, word)) return &c;
    if (frontEndMode())
        for (const Command& c : FRONT_END_COMMANDS)
            if (!strcmp(c.name, word)) return &c;
    return nullptr;
}

bool unsupportedFrontEndCommand(const char* word) {
    if (!frontEndMode()) return false;
    for (const char* name : UNSUPPORTED_FRONT_END_COMMANDS)
        if (!strcmp(name, word)) return true;
    return false;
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

void forgetAnnouncement() { announced = false; }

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
    colourWordJustSeen = false;
    if (strcmp(word, "go") && strcmp(word, "time") && strcmp(word, "otim")) colourWordAnswered = false;
    if (chess960Game) {
        // new starts a standard game; the game's own words go to it, and a
        // word that is no command is its opponent's move.
        if (!strcmp(word, "new")) endChess960Game();
        if (runChess960Command(word)) return;
        if (chess960Game && !findCommand(word) && !unsupportedFrontEndCommand(word)) {
            playChess960Move(word);
            return;
        }
    }
    if (const Command* c = findCommand(word)) {
        c->run();
    } else if ((protocolVersion >= 2 && usermovePrefix) || unsupportedFrontEndCommand(word)) {
        // Front ends send one command a line: the rest of the line belongs
        // to the unknown command and is not read as commands of its own.
        out("Error (unknown command): %s\n", word);
        flushOut();
        char rest[256];
        readRestOfLine(rest, sizeof rest);
    } else {
        playTypedMove(word);
    }
}

void commandLoop() {
    char word[WORD_CAPACITY];
    for (;;) {
        if (debugMode) out("compboards returns %d\n", compareBoards());
        if (chess960Game)
            chess960EndOfGameTest();
        else
            endOfGameTest();

        // Whatever is waiting to be seen goes out before we wait for input.
        flushOut();
        if (!readWord(word, sizeof word)) quitProgram();  // end of input: as quit
        logCommandWord(word);
        runWord(word);
        engineTurnIfOnMove();
    }
}

void engineTurnIfOnMove() {
    if (chess960Game) {
        chess960EngineTurnIfOnMove();
        return;
    }
    if (pos.sideToMove != engineColour) return;
    const int before = gameHistory.count;
    takeEngineTurn();
    if (colourWordJustSeen && gameHistory.count > before) colourWordAnswered = true;
}

}  // namespace korvel
