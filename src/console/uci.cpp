#include "console/uci.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/input.h"
#include "base/output.h"
#include "base/settings.h"
#include "bitboard/bitboard.h"
#include "book/book.h"
#include "book/format.h"
#include "console/commands.h"
#include "console/startup.h"
#include "console/strongplay.h"
#include "console/workceiling.h"
#include "eval/tables.h"
#include "movegen/attack.h"
#include "movegen/movegen.h"
#include "notation/fen.h"
#include "notation/notation.h"
#include "position/makemove.h"
#include "position/movelist.h"
#include "position/position.h"
#include "search/search.h"
#include "strong/fen.h"
#include "strong/wdl.h"
#include "syzygy/syzygy.h"
#include "strong/level.h"
#include "strong/movegen.h"
#include "strong/strong.h"
#include "strong/nnue/nnue.h"
#include "strong/tt.h"

namespace korvel {

namespace {

constexpr int OVERHEAD_MAX_MS = 5000;
constexpr int MULTIPV_MAX = 256;

// ---------------------------------------------------------------------------
// Output: whole lines, from either thread, each flushed at once.

std::mutex outputMutex;

void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char* fmt, ...) {
    char line[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    std::lock_guard<std::mutex> lock(outputMutex);
    out("%s\n", line);
    flushOut();
}

void sayLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(outputMutex);
    out("%s\n", line.c_str());
    flushOut();
}

// ---------------------------------------------------------------------------
// Words of a line, each with where it starts (a file name may hold blanks).

struct Word {
    std::string text;
    size_t start;
};

std::vector<Word> splitWords(const std::string& line) {
    std::vector<Word> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isspace((unsigned char)line[i])) i++;
        if (i >= line.size()) break;
        const size_t start = i;
        while (i < line.size() && !isspace((unsigned char)line[i])) i++;
        words.push_back(Word{line.substr(start, i - start), start});
    }
    return words;
}

std::string lowerCase(std::string s) {
    for (char& c : s) c = (char)tolower((unsigned char)c);
    return s;
}

// A whole word of digits with an optional sign; far too large a number
// stays at a bound no clock or count reaches.
bool readInteger(const std::string& text, long long& value) {
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) i = 1;
    if (i >= text.size()) return false;
    long long v = 0;
    for (; i < text.size(); i++) {
        if (!isdigit((unsigned char)text[i])) return false;
        if (v < 1000000000000000LL) v = v * 10 + (text[i] - '0');
    }
    value = negative ? -v : v;
    return true;
}

int toInt(long long v) { return v > 0x7fffffff ? 0x7fffffff : v < -0x7fffffff ? -0x7fffffff : (int)v; }

// ---------------------------------------------------------------------------
// The options

struct Options {
    int hashMb;
    bool ownBook;
    std::string bookFile;
    bool bestBookMove;  // a Polyglot book's heaviest reply, not one at random by weight
    int moveOverheadMs;
    bool ponder;
    int multiPV;
    int threads;
    bool chess960;
    bool limitStrength;  // UCI_LimitStrength: play at UCI_Elo
    int elo;             // UCI_Elo
    int skill;           // Skill Level, SKILL_MAX for full strength
    bool showWdl;        // UCI_ShowWDL: the odds of win, draw and loss with each score
};
Options defaults;  // as the uci command announces them
Options options;

void announceIdentity() {
    say("id name %s", VERSION_STRING);
    say("id author Vondrel");
    say("option name Hash type spin default %d min 1 max %d", defaults.hashMb, strong::TT_MAX_MB);
    say("option name Threads type spin default %d min 1 max %d", defaults.threads, SEARCH_THREADS_MAX);
    say("option name Clear Hash type button");
    say("option name OwnBook type check default %s", defaults.ownBook ? "true" : "false");
    say("option name BookFile type string default %s", defaults.bookFile.c_str());
    say("option name Best Book Move type check default %s", defaults.bestBookMove ? "true" : "false");
    say("option name Move Overhead type spin default %d min 0 max %d", defaults.moveOverheadMs, OVERHEAD_MAX_MS);
    say("option name Ponder type check default %s", defaults.ponder ? "true" : "false");
    say("option name MultiPV type spin default %d min 1 max %d", defaults.multiPV, MULTIPV_MAX);
    say("option name EvalFile type string default <built-in>");
    say("option name Use NNUE type check default %s", strong::nnue::netEnabled ? "true" : "false");
    say("option name UCI_Chess960 type check default %s", defaults.chess960 ? "true" : "false");
    say("option name UCI_LimitStrength type check default %s", defaults.limitStrength ? "true" : "false");
    say("option name UCI_Elo type spin default %d min %d max %d", defaults.elo, strong::LEVEL_ELO_MIN,
        strong::LEVEL_ELO_MAX);
    say("option name Skill Level type spin default %d min 0 max %d", defaults.skill, strong::SKILL_MAX);
    say("option name UCI_ShowWDL type check default %s", defaults.showWdl ? "true" : "false");
    say("option name SyzygyPath type string default <empty>");
    say("option name SyzygyProbeDepth type spin default 1 min 1 max 100");
    say("option name Syzygy50MoveRule type check default true");
    say("option name SyzygyProbeLimit type spin default 7 min 0 max 7");
    say("uciok");
}

bool spinValue(const char* name, const std::string& text, int low, int high, int& value) {
    long long v;
    if (text.empty()) {
        say("info string %s needs a value; unchanged", name);
        return false;
    }
    if (!readInteger(text, v) || v < low || v > high) {
        say("info string %s must be %d to %d, not %s; unchanged", name, low, high, text.c_str());
        return false;
    }
    value = (int)v;
    return true;
}

bool checkValue(const char* name, const std::string& text, bool& value) {
    const std::string v = lowerCase(text);
    if (v != "true" && v != "false") {
        say("info string %s must be true or false, not %s; unchanged", name, text.empty() ? "nothing" : text.c_str());
        return false;
    }
    value = v == "true";
    return true;
}

void setHash(int megabytes) {
    if (megabytes == strong::tableMegabytes()) return;
    if (!strong::resizeTable(megabytes)) {
        say("info string Hash of %d MiB could not be had; keeping %d MiB", megabytes, strong::tableMegabytes());
        return;
    }
    hashMegabytes = megabytes;
    options.hashMb = megabytes;
}

void setBookFile(const std::string& name) {
    if (name.empty() || name == "<empty>") {
        say("info string BookFile needs a file name; unchanged");
        return;
    }
    if (!copyName(bookFile, NAME_CAPACITY, name.c_str())) {
        say("info string BookFile names of more than %d characters are not taken; unchanged", NAME_CAPACITY - 1);
        return;
    }
    options.bookFile = name;
    // The name is kept whatever the file holds: the book is the one named,
    // or none until that file can be used.
    const BookCheck check = examineBookFile(bookFile);
    if (check.format == BookFormat::Unreadable)
        say("info string BookFile %s cannot be read; no book until it can", bookFile);
    else if (check.format == BookFormat::Refused)
        say("info string BookFile %s %s; no book until it can be used", bookFile, check.problem.c_str());
}

// A net file for the strong engine, or <built-in>; a file that cannot be
// used leaves the net in use.
void setEvalFile(const std::string& name) {
    if (name.empty() || name == "<built-in>" || name == "<empty>") {
        strong::nnue::useBuiltInNet();
        return;
    }
    std::string error;
    if (!strong::nnue::loadNetFile(name.c_str(), error))
        say("info string EvalFile %s; keeping the net %s", error.c_str(), strong::nnue::netName().c_str());
    else
        say("info string EvalFile %s loaded", name.c_str());
}

// Problems the tables met (a folder unread, a table damaged or missing),
// each told once.
void tellTablebaseProblems() {
    for (const std::string& problem : syzygy::syzygyTakeProblems()) say("info string %s", problem.c_str());
}

void setSyzygyPath(const std::string& value) {
    const std::string paths = value == "<empty>" ? "" : value;
    const int tables = syzygy::syzygyInit(paths);
    tellTablebaseProblems();
    if (paths.empty())
        say("info string no endgame tables");
    else if (tables == 0)
        say("info string no endgame tables in %s", paths.c_str());
    else
        say("info string %d endgame tables found, up to %d men", tables, syzygy::syzygyMaxPieces());
}

// setoption name NAME [value VALUE]: the name is matched without regard to
// case; the value is the rest of the line, blanks inside kept.
void setOption(const std::string& line, const std::vector<Word>& words) {
    if (words.size() < 3 || words[1].text != "name") {
        say("info string setoption needs name NAME [value VALUE]; nothing changed");
        return;
    }
    size_t v = 2;
    while (v < words.size() && words[v].text != "value") v++;
    std::string name;
    for (size_t i = 2; i < v; i++) name += (i > 2 ? " " : "") + words[i].text;
    std::string value;
    if (v + 1 < words.size()) {
        value = line.substr(words[v + 1].start);
        while (!value.empty() && isspace((unsigned char)value.back())) value.pop_back();
    }
    const std::string key = lowerCase(name);
    int n;
    if (key == "hash") {
        if (spinValue("Hash", value, 1, strong::TT_MAX_MB, n)) setHash(n);
    } else if (key == "threads") {
        if (spinValue("Threads", value, 1, SEARCH_THREADS_MAX, n)) options.threads = searchThreads = n;
    } else if (key == "clear hash") {
        strong::clearTable();
    } else if (key == "ownbook") {
        checkValue("OwnBook", value, options.ownBook);
    } else if (key == "bookfile") {
        setBookFile(value);
    } else if (key == "best book move") {
        if (checkValue("Best Book Move", value, options.bestBookMove)) bestBookMove = options.bestBookMove;
    } else if (key == "move overhead") {
        if (spinValue("Move Overhead", value, 0, OVERHEAD_MAX_MS, n)) options.moveOverheadMs = n;
    } else if (key == "ponder") {
        checkValue("Ponder", value, options.ponder);
    } else if (key == "multipv") {
        if (spinValue("MultiPV", value, 1, MULTIPV_MAX, n)) options.multiPV = n;
    } else if (key == "evalfile") {
        setEvalFile(value);
    } else if (key == "use nnue") {
        bool on = strong::nnue::netEnabled;
        checkValue("Use NNUE", value, on);
        strong::nnue::netEnabled = on;
    } else if (key == "uci_chess960") {
        checkValue("UCI_Chess960", value, options.chess960);
    } else if (key == "uci_limitstrength") {
        checkValue("UCI_LimitStrength", value, options.limitStrength);
    } else if (key == "uci_elo") {
        if (spinValue("UCI_Elo", value, strong::LEVEL_ELO_MIN, strong::LEVEL_ELO_MAX, n)) options.elo = n;
    } else if (key == "skill level") {
        if (spinValue("Skill Level", value, 0, strong::SKILL_MAX, n)) options.skill = n;
    } else if (key == "uci_showwdl") {
        checkValue("UCI_ShowWDL", value, options.showWdl);
    } else if (key == "syzygypath") {
        setSyzygyPath(value);
    } else if (key == "syzygyprobedepth") {
        if (spinValue("SyzygyProbeDepth", value, 1, 100, n)) strong::tablebaseSettings.probeDepth = n;
    } else if (key == "syzygy50moverule") {
        checkValue("Syzygy50MoveRule", value, strong::tablebaseSettings.rule50);
    } else if (key == "syzygyprobelimit") {
        if (spinValue("SyzygyProbeLimit", value, 0, 7, n)) strong::tablebaseSettings.probeLimit = n;
    } else {
        say("info string no option named %s; nothing changed", name.c_str());
    }
}

// ---------------------------------------------------------------------------
// The game: its start (startFen, empty for the initial position) and the
// moves from there, newest first, on the game's Position.

MoveList gameMoves;
// A Chess960 game (UCI_Chess960 on) lives on the strong engine's board
// alone: the game's Position knows only the corner rooks. Its history holds
// the positions since the last capture or pawn move.
strong::Board game960;
bool gameIs960 = false;

void beginGameFromBoard() {
    endgameKingTables = 0;
    initEvalTables();
    computeMaterialSums();
    clearMoveList(gameMoves);
    clearChecksumHistory();
    rebuildChecksum();
    refreshGameState();
}

void setStartPosition() {
    gameIs960 = false;
    setInitialPosition();
    setInitialBitboards();
    startFen[0] = 0;
    beginGameFromBoard();
}

// Why a move text cannot be played here, or nullptr once it is played.
const char* playMoveText(const std::string& text) {
    const size_t n = text.size();
    const bool shaped = (n == 4 || n == 5) && text[0] >= 'a' && text[0] <= 'h' && text[1] >= '1' && text[1] <= '8' &&
                        text[2] >= 'a' && text[2] <= 'h' && text[3] >= '1' && text[3] <= '8' &&
                        (n == 4 || strchr("nbrqNBRQ", text[4]));
    if (!shaped) return "not a move in coordinate notation";
    Move m = parseCoordinateMove(text.c_str());
    const bool promotion = m.promote != 0;
    if (promotion && n == 4) return "a promotion needs its piece letter";
    if (!promotion && n == 5) return "only a promotion takes a piece letter";
    m.piece = capturedPieceOnBoard(m);
    if (!isLegalMove(m)) return "not legal in this position";
    makeMove(m);
    addMove(gameMoves, m);
    return nullptr;
}

bool moveShaped(const std::string& text) {
    const size_t n = text.size();
    return (n == 4 || n == 5) && text[0] >= 'a' && text[0] <= 'h' && text[1] >= '1' && text[1] <= '8' &&
           text[2] >= 'a' && text[2] <= 'h' && text[3] >= '1' && text[3] <= '8' &&
           (n == 4 || strchr("nbrqNBRQ", text[4]));
}

int promotionPiece(char letter);

// The Chess960 game's move of a text (castling as the king taking its own
// rook), or why it cannot be played.
const char* read960Move(strong::Board& b, const std::string& text, strong::SMove& m) {
    if (!moveShaped(text)) return "not a move in coordinate notation";
    const int from = (text[0] - 'a') + 8 * (text[1] - '1'), to = (text[2] - 'a') + 8 * (text[3] - '1');
    const int promote = text.size() == 5 ? promotionPiece(text[4]) : 0;
    m = strong::findWrittenMove(b, from, to, promote);
    if (m != strong::NO_MOVE) return nullptr;
    if (!promote && strong::findWrittenMove(b, from, to, QUEEN) != strong::NO_MOVE)
        return "a promotion needs its piece letter";
    if (promote && strong::findWrittenMove(b, from, to, 0) != strong::NO_MOVE)
        return "only a promotion takes a piece letter";
    return "not legal in this position";
}

// A Chess960 position: the FEN's castling field as Shredder-FEN or X-FEN.
void setPosition960(const std::string& fenText, const std::vector<Word>& words, size_t i) {
    static strong::Board board;
    if (!strong::loadLeanFen(board, fenText.c_str(), true)) {
        say("info string position: unreadable FEN %s; position unchanged", fenText.c_str());
        return;
    }
    for (size_t k = i + 1, number = 1; k < words.size(); k++, number++) {
        strong::SMove m;
        const char* why = read960Move(board, words[k].text, m);
        if (!why && board.keyCount >= strong::MAX_KEYS - 1) why = "beyond the moves a game may hold";
        if (why) {
            say("info string position: move %zu %s refused (%s); the moves before it stand", number,
                words[k].text.c_str(), why);
            break;
        }
        strong::makeMove(board, m);
        // Only the positions since the last irreversible move can repeat.
        if (board.halfmove == 0) board.keyCount = board.undoCount = 0;
    }
    game960 = board;
    game960.undoCount = 0;
    gameIs960 = true;
}

// position startpos|fen FEN [moves M1 M2 ...]. A position that cannot be
// read or played leaves the old one; a move that cannot be played ends the
// list there, the moves before it kept.
void setPosition(const std::vector<Word>& words) {
    size_t i = 1;
    std::string fenText;
    if (i < words.size() && words[i].text == "startpos") {
        i++;
    } else if (i < words.size() && words[i].text == "fen") {
        i++;
        int fields = 0;
        for (; i < words.size() && words[i].text != "moves"; i++, fields++)
            fenText += (fields ? " " : "") + words[i].text;
        if (fields == 0) {
            say("info string position fen needs a FEN; position unchanged");
            return;
        }
        if (fields > 6) {
            say("info string position: a FEN has at most six fields, not %d; position unchanged", fields);
            return;
        }
    } else {
        say("info string position needs startpos or fen%s%s; position unchanged", i < words.size() ? ", not " : "",
            i < words.size() ? words[i].text.c_str() : "");
        return;
    }
    if (i < words.size() && words[i].text != "moves") {
        say("info string position: moves expected, not %s; position unchanged", words[i].text.c_str());
        return;
    }

    if (options.chess960) {
        setPosition960(fenText.empty() ? strong::START_FEN : fenText, words, i);
        return;
    }
    if (fenText.empty()) {
        setStartPosition();
    } else {
        char fen[FEN_LINE_CAPACITY];
        if (!wellFormedFen(fenText.c_str(), fen, sizeof fen)) {
            say("info string position: unreadable FEN %s; position unchanged", fenText.c_str());
            return;
        }
        const char* why = nullptr;
        if (!loadFenQuietly(fen, why) && why) {
            say("info string position: %s; position unchanged", why);
            return;
        }
        strcpy(startFen, fen);
        beginGameFromBoard();
    }

    for (size_t k = i + 1, number = 1; k < words.size(); k++, number++) {
        if (const char* why = playMoveText(words[k].text)) {
            say("info string position: move %zu %s refused (%s); the moves before it stand", number,
                words[k].text.c_str(), why);
            break;
        }
    }
    refreshGameState();
}

void newGame() {
    strong::clearSearchMemory();
    setStartPosition();
    if (options.chess960) {
        strong::loadLeanFen(game960, strong::START_FEN, true);
        gameIs960 = true;
    }
}

// ---------------------------------------------------------------------------
// The search on its own thread

strong::Board searchBoard;

// Castling on a Chess960 board goes out as the king taking its rook.
std::string moveText(strong::SMove m) {
    const int to = strong::writtenTo(searchBoard, m);
    char text[6] = {(char)('a' + (strong::moveFrom(m) & 7)), (char)('1' + (strong::moveFrom(m) >> 3)),
                    (char)('a' + (to & 7)), (char)('1' + (to >> 3)), 0, 0};
    if (strong::promoPiece(m)) text[4] = " pnbrq"[strong::promoPiece(m)];
    return text;
}

std::mutex stateMutex;
std::condition_variable moveReleased;
std::thread searchThread;
strong::SearchLimits searchLimits;
bool searching = false;      // a thread to join (main thread only)
bool searchEndless = false;  // infinite, or no limit at all: ends only at stop
bool goInfinite = false;
// Under stateMutex: the move waits for stop (infinite) or for stop or
// ponderhit (ponder); after quit no move is sent.
bool holdMove = false;
bool quitting = false;
// A stop heard before the search has begun: the search clears the engine's
// own flag as it starts, so each finished iteration raises it again.
std::atomic<bool> stopHeard{false};

// Read by the search thread's reports, set before it starts.
bool searchShowsWdl = false;
int searchMaterial = 0;

void reportIteration(const strong::SearchInfo& info, void*) {
    if (stopHeard.load()) strong::stopRequested = true;
    std::string line = "info depth " + std::to_string(info.depth) + " seldepth " + std::to_string(info.seldepth);
    if (searchLimits.multiPV > 1) line += " multipv " + std::to_string(info.multipv);
    const int mate = strong::mateInMoves(info.score);
    line += mate ? " score mate " + std::to_string(mate) : " score cp " + std::to_string(info.score);
    if (info.bound == 1) line += " upperbound";
    if (info.bound == 2) line += " lowerbound";
    if (searchShowsWdl) {
        const strong::WdlOdds odds = strong::wdlOdds(info.score, searchMaterial);
        line += " wdl " + std::to_string(odds.win) + " " + std::to_string(odds.draw) + " " + std::to_string(odds.loss);
    }
    const long long ms = info.timeMs > 0 ? info.timeMs : 1;
    line += " nodes " + std::to_string(info.nodes) + " nps " + std::to_string(info.nodes * 1000 / ms) + " time " +
            std::to_string(info.timeMs) + " hashfull " + std::to_string(info.hashfull);
    if (syzygy::syzygyMaxPieces() > 0) line += " tbhits " + std::to_string(info.tbHits);
    if (info.pvLength > 0) line += " pv";
    for (int i = 0; i < info.pvLength; i++) line += " " + moveText(info.pv[i]);
    sayLine(line);
}

// The reply to expect is offered only when it is legal after the move.
void announceMove(const strong::SearchResult& r) {
    if (r.best == strong::NO_MOVE) {
        say("bestmove 0000");
        return;
    }
    std::string line = "bestmove " + moveText(r.best);
    if (r.ponder != strong::NO_MOVE && strong::makeMove(searchBoard, r.best)) {
        const strong::SMove reply = strong::findMove(searchBoard, strong::moveFrom(r.ponder), strong::moveTo(r.ponder),
                                                     strong::promoPiece(r.ponder));
        strong::unmakeMove(searchBoard);
        if (reply == r.ponder) line += " ponder " + moveText(reply);
    }
    sayLine(line);
}

void searchMain() {
    const strong::SearchResult r = strong::searchPosition(searchBoard, searchLimits);
    std::unique_lock<std::mutex> lock(stateMutex);
    moveReleased.wait(lock, [] { return !holdMove; });
    const bool answer = !quitting;
    lock.unlock();
    if (!answer) return;
    tellTablebaseProblems();
    announceMove(r);
}

void stopSearch() {
    if (!searching) return;
    stopHeard = true;
    strong::stopRequested = true;
    strong::pondering = false;
    std::lock_guard<std::mutex> lock(stateMutex);
    holdMove = false;
    moveReleased.notify_all();
}

// The engine idle again: a search that ends by itself is waited for; an
// endless one, or one still pondering, is stopped first.
void finishSearch() {
    if (!searching) return;
    if (searchEndless || strong::pondering) stopSearch();
    searchThread.join();
    searching = false;
}

void ponderHit() {
    if (!searching) return;
    strong::pondering = false;
    std::lock_guard<std::mutex> lock(stateMutex);
    holdMove = goInfinite;
    moveReleased.notify_all();
}

struct GoRequest {
    long long clock[2] = {-1, -1};  // [colour], -1 not given
    long long increment[2] = {0, 0};
    long long movesToGo = 0, moveTime = 0, depth = 0, nodes = 0, mate = 0;
    bool infinite = false, ponder = false;
    std::vector<std::string> searchMoves;
};

// The piece code of a promotion letter, 0 for none.
int promotionPiece(char letter) {
    switch (letter | 0x20) {
        case 'n': return KNIGHT;
        case 'b': return BISHOP;
        case 'r': return ROOK;
        case 'q': return QUEEN;
    }
    return 0;
}

bool looksLikeMove(const std::string& t) {
    return (t.size() == 4 || t.size() == 5) && t[0] >= 'a' && t[0] <= 'h' && t[1] >= '1' && t[1] <= '8' &&
           t[2] >= 'a' && t[2] <= 'h' && t[3] >= '1' && t[3] <= '8';
}

bool isGoWord(const std::string& w) {
    for (const char* k : {"wtime", "btime", "winc", "binc", "movestogo", "movetime", "depth", "nodes", "mate",
                          "infinite", "ponder", "searchmoves"})
        if (w == k) return true;
    return false;
}

GoRequest readGo(const std::vector<Word>& words) {
    GoRequest g;
    struct Number {
        const char* name;
        long long* value;
        long long low;  // smaller values are refused (clocks below 0 read as 0)
    };
    const Number numbers[] = {
        {"wtime", &g.clock[WHITE], -0x7fffffffLL}, {"btime", &g.clock[BLACK], -0x7fffffffLL},
        {"winc", &g.increment[WHITE], 0},          {"binc", &g.increment[BLACK], 0},
        {"movestogo", &g.movesToGo, 1},            {"movetime", &g.moveTime, 1},
        {"depth", &g.depth, 1},                    {"nodes", &g.nodes, 1},
        {"mate", &g.mate, 1},
    };
    for (size_t i = 1; i < words.size(); i++) {
        const std::string& w = words[i].text;
        if (w == "infinite") {
            g.infinite = true;
            continue;
        }
        if (w == "ponder") {
            g.ponder = true;
            continue;
        }
        if (w == "searchmoves") {
            while (i + 1 < words.size() && looksLikeMove(words[i + 1].text)) g.searchMoves.push_back(words[++i].text);
            continue;
        }
        const Number* number = nullptr;
        for (const Number& n : numbers)
            if (w == n.name) number = &n;
        if (!number) {
            say("info string go: unknown word %s ignored", w.c_str());
            continue;
        }
        long long v;
        if (i + 1 >= words.size() || !readInteger(words[i + 1].text, v)) {
            say("info string go: %s needs a number%s%s; ignored", number->name, i + 1 < words.size() ? ", not " : "",
                i + 1 < words.size() ? words[i + 1].text.c_str() : "");
            // The word in its place goes with it, unless it is a word of go.
            if (i + 1 < words.size() && !isGoWord(words[i + 1].text)) i++;
            continue;
        }
        i++;
        if (v < number->low) {
            say("info string go: %s %lld is out of range; ignored", number->name, v);
            continue;
        }
        *number->value = v < 0 ? 0 : v;
    }
    return g;
}

// The level of a game move: the lower of UCI_Elo (when UCI_LimitStrength is
// on) and Skill Level's point of the scale; 0 for full strength.
int playingLevel() {
    const int byElo = options.limitStrength ? options.elo : 0;
    const int bySkill = strong::eloOfSkill(options.skill);
    if (byElo == 0 || bySkill == 0) return byElo + bySkill;
    return std::min(byElo, bySkill);
}

// The book answers a game move from the initial position; analysis, fixed
// searches and pondering want a search.
bool playBookMove(const GoRequest& g) {
    if (!options.ownBook || startFen[0] || gameIs960 || g.infinite || g.ponder || g.depth || g.nodes || g.mate ||
        !g.searchMoves.empty() || options.multiPV > 1)
        return false;
    // The file is told Korvel's or Polyglot's by its content; a file that
    // is neither (or cannot be read) gives no move.
    BookPick pick;
    bookInUse = 1;
    if (!pickBookReply(gameMoves, pick)) return false;
    char text[8];
    moveToCoordinate(pick.move, text);
    if (pick.polyglot)
        say("info string book move %s, reply %d of %d, weight %d of %d", text, pick.choice, pick.count, pick.weight,
            pick.totalWeight);
    else
        say("info string book move %s, reply %d of %d", text, pick.choice, pick.count);
    say("bestmove %s", text);
    return true;
}

// The board of the game, standard or Chess960, with its earlier keys.
void fillSearchBoard() {
    if (gameIs960) {
        searchBoard = game960;
        constexpr int KEPT = strong::MAX_KEYS - strong::MAX_PLY - 1;
        if (searchBoard.keyCount > KEPT) {
            memmove(searchBoard.keys, searchBoard.keys + (searchBoard.keyCount - KEPT),
                    sizeof searchBoard.keys[0] * KEPT);
            searchBoard.keyCount = KEPT;
        }
    } else {
        fillStrongBoard(searchBoard, gameMoves);
    }
}

// go perft N: the leaves below each legal move of the position, through
// the strong engine's generator, and their sum.
void perftDivide(const std::vector<Word>& words) {
    constexpr int PERFT_MAX = 20;
    long long depth = 0;
    if (words.size() < 3 || !readInteger(words[2].text, depth) || depth < 1 || depth > PERFT_MAX) {
        say("info string go perft needs a depth of 1 to %d%s%s", PERFT_MAX, words.size() >= 3 ? ", not " : "",
            words.size() >= 3 ? words[2].text.c_str() : "");
        return;
    }
    if (workCeiling.perftDepth > 0 && depth > workCeiling.perftDepth) depth = workCeiling.perftDepth;
    fillSearchBoard();
    strong::MoveArray list;
    strong::generateAll(searchBoard, list);
    uint64_t total = 0;
    for (int i = 0; i < list.count; i++) {
        const strong::SMove m = list.moves[i];
        if (!strong::makeMove(searchBoard, m)) continue;
        const uint64_t n = depth > 1 ? strong::perft(searchBoard, (int)depth - 1) : 1;
        strong::unmakeMove(searchBoard);
        total += n;
        say("%s: %llu", moveText(m).c_str(), (unsigned long long)n);
    }
    say("Nodes searched: %llu", (unsigned long long)total);
}

void go(const std::vector<Word>& words) {
    if (words.size() >= 2 && words[1].text == "perft") {
        perftDivide(words);
        return;
    }
    const GoRequest g = readGo(words);
    if (playBookMove(g)) return;

    fillSearchBoard();
    searchLimits = strong::SearchLimits{};
    strong::SearchLimits& limits = searchLimits;
    const int us = searchBoard.side;
    if (g.clock[us] >= 0)
        strongClockBudget(toInt(g.clock[us]), toInt(g.increment[us]), toInt(g.movesToGo), limits.softMs,
                          limits.hardMs, options.moveOverheadMs);
    if (g.moveTime > 0) {
        // The whole time asked, less what the front end loses on the way.
        const int budget = std::max(1, toInt(g.moveTime - options.moveOverheadMs));
        limits.hardMs = limits.hardMs > 0 ? std::min(limits.hardMs, budget) : budget;
        if (limits.softMs > limits.hardMs) limits.softMs = limits.hardMs;
    }
    if (g.depth > 0) limits.depth = (int)std::min<long long>(g.depth, strong::MAX_PLY - 1);
    limits.nodes = g.nodes;
    limits.mateIn = toInt(g.mate);
    // A mate in N needs little more than 2N plies: with nothing else to end
    // it, a search for one ends there, found or not.
    if (limits.mateIn > 0 && limits.depth == 0 && limits.hardMs == 0 && limits.nodes == 0 && !g.infinite)
        limits.depth = (int)std::min(2LL * limits.mateIn + 6, (long long)strong::MAX_PLY - 1);
    limits.infinite = g.infinite;
    limits.multiPV = options.multiPV;
    limits.threads = options.threads;
    limits.elo = g.infinite ? 0 : playingLevel();
    for (const std::string& text : g.searchMoves) {
        const int from = (text[0] - 'a') + 8 * (text[1] - '1'), to = (text[2] - 'a') + 8 * (text[3] - '1');
        const int promote = text.size() == 5 ? promotionPiece(text[4]) : 0;
        const strong::SMove m = text.size() == 5 && !promote ? strong::NO_MOVE
                                                             : strong::findWrittenMove(searchBoard, from, to, promote);
        if (m == strong::NO_MOVE) {
            say("info string go: searchmoves %s is not legal here; left out", text.c_str());
            continue;
        }
        if (std::find(limits.searchMoves, limits.searchMoves + limits.searchMoveCount, m) ==
            limits.searchMoves + limits.searchMoveCount)
            limits.searchMoves[limits.searchMoveCount++] = m;
    }
    if (!g.searchMoves.empty() && limits.searchMoveCount == 0)
        say("info string go: no legal move among searchmoves; searching every move");
    limits.onIteration = reportIteration;
    searchShowsWdl = options.showWdl;
    searchMaterial = strong::wdlMaterial(searchBoard);

    // A mate search deeper than this is as good as endless: stop, the next
    // position or go, and the end of input end it.
    constexpr int ENDLESS_DEPTH = 40;
    searchEndless = g.infinite || (limits.hardMs == 0 && limits.nodes == 0 &&
                                   (limits.depth == 0 || (limits.mateIn > 0 && limits.depth > ENDLESS_DEPTH)));
    goInfinite = g.infinite;
    stopHeard = false;
    strong::stopRequested = false;
    strong::pondering = g.ponder;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        holdMove = g.infinite || g.ponder;
    }
    applyWorkCeiling(limits);
    searching = true;
    searchThread = std::thread(searchMain);
}

// ---------------------------------------------------------------------------
// The loop

void enterUciMode() {
    uciMode = 1;
    quitting = false;  // a quit heard by an earlier loop in this process
    drawMode = 0;
    strong::initStrong();
    if (strong::tableMegabytes() != hashMegabytes && !strong::resizeTable(hashMegabytes))
        hashMegabytes = strong::tableMegabytes();
    defaults.hashMb = hashMegabytes;
    // Off only when the nobook option turned off a book that could be used.
    const BookFormat format = examineBookFile(bookFile).format;
    defaults.ownBook = bookEnabled || (format != BookFormat::Korvel && format != BookFormat::Polyglot);
    defaults.bookFile = bookFile;
    defaults.bestBookMove = bestBookMove != 0;
    defaults.moveOverheadMs = MOVE_OVERHEAD_MS;
    defaults.ponder = false;
    defaults.multiPV = 1;
    defaults.threads = searchThreads;
    defaults.chess960 = false;
    // A level given at start-up (elo N) is where the options begin.
    defaults.limitStrength = playingElo > 0;
    defaults.elo = playingElo > 0 ? playingElo : strong::LEVEL_ELO_MAX;
    defaults.skill = strong::SKILL_MAX;
    defaults.showWdl = false;
    options = defaults;
    setStartPosition();
}

// Carries out one line; false at quit.
bool runLine(const std::string& line) {
    const std::vector<Word> words = splitWords(line);
    if (words.empty()) return true;
    const std::string& command = words[0].text;
    // Answered at once, even while the engine thinks.
    if (command == "isready") {
        say("readyok");
    } else if (command == "stop") {
        stopSearch();
    } else if (command == "ponderhit") {
        ponderHit();
    } else if (command == "quit") {
        {
            std::lock_guard<std::mutex> lock(stateMutex);
            quitting = true;
        }
        stopSearch();
        finishSearch();
        return false;
    } else if (command == "uci") {
        announceIdentity();
    } else if (command == "debug" || command == "register") {
        // Nothing to say in debug mode, nothing to register.
    } else if (command == "position" || command == "go" || command == "ucinewgame" || command == "setoption") {
        // These change what the engine works on: it must be idle first.
        finishSearch();
        if (command == "position")
            setPosition(words);
        else if (command == "go")
            go(words);
        else if (command == "ucinewgame")
            newGame();
        else
            setOption(line, words);
    } else {
        say("info string unknown command %s ignored", command.c_str());
    }
    return true;
}

}  // namespace

void uciLoop(bool answerUci) {
    enterUciMode();
    if (answerUci) announceIdentity();
    std::string line;
    for (;;) {
        if (!readLine(line)) {
            // The end of input: a search that ends by itself still sends
            // its move.
            finishSearch();
            break;
        }
        logCommandWord(line.c_str());
        if (!runLine(line)) break;
    }
    clearMoveList(gameMoves);
}

}  // namespace korvel
