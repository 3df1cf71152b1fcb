/*
 * Keeps a Chess960 game as a start position and a list of moves, from which the current board is
 * derived. An opponent's move goes through readMove into play; the engine's own comes from a
 * search on a copy of the board and ends in play too. Loading a position and taking back both go
 * through replay, which rebuilds the board. beginChess960Game has to run first, since it fills the
 * start board. Words such as go only set engineColour; the search starts when
 * chess960EngineTurnIfOnMove is next called.
 */
#include "console/xboard960.h"

#include <cstring>
#include <vector>

#include "base/input.h"
#include "base/output.h"
#include "base/settings.h"
#include "console/commands.h"
#include "console/strongplay.h"
#include "console/workceiling.h"
#include "position/position.h"
#include "strong/fen.h"
#include "strong/movegen.h"
#include "strong/strong.h"

namespace korvel {

bool chess960Game = false;

namespace {

// The game: its start and its moves; the board is the start with the moves
// made, its history the positions since the last irreversible move.
strong::Board startBoard, board, searchBoard;
// Taking back replays this list, because afterMove discards the undo records that unmakeMove would
// need.
std::vector<strong::SMove> moves;
bool announced = false;

// Only the positions since the last irreversible move can repeat; past
// that, the oldest make room for the keys of a search's line.
void afterMove() {
    if (board.halfmove == 0) board.keyCount = 0;
    board.undoCount = 0;
    // Leaves MAX_PLY + 1 slots free: with 1000 keys and 100 plies, say, 899 would be kept and 101
    // left.
    constexpr int KEPT = strong::MAX_KEYS - strong::MAX_PLY - 1;
    if (board.keyCount > KEPT) {
        // The ranges overlap when fewer than KEPT keys are dropped, hence memmove; the newest keys
        // sit at the end and survive.
        memmove(board.keys, board.keys + (board.keyCount - KEPT), sizeof board.keys[0] * KEPT);
        board.keyCount = KEPT;
    }
}

void replay() {
    board = startBoard;
    for (strong::SMove m : moves) {
        strong::makeMove(board, m);
        afterMove();
    }
    announced = false;
}

void play(strong::SMove m) {
    moves.push_back(m);
    strong::makeMove(board, m);
    afterMove();
    announced = false;
}

// xboard's form: castling as O-O or O-O-O, everything else in coordinates.
void moveText(strong::SMove m, char* text) {
    if (strong::moveKind(m) == strong::CASTLE) {
        strcpy(text, (strong::moveTo(m) & 7) == 6 ? "O-O" : "O-O-O");
        return;
    }
    const int from = strong::moveFrom(m), to = strong::moveTo(m);
    text[0] = (char)('a' + (from & 7));
    text[1] = (char)('1' + (from >> 3));
    text[2] = (char)('a' + (to & 7));
    text[3] = (char)('1' + (to >> 3));
    text[4] = strong::promoPiece(m) ? " pnbrq"[strong::promoPiece(m)] : 0;
    text[5] = 0;
}

strong::SMove readMove(const char* word) {
    // Only this copy has zeros turned into letters, so 0-0 castles; coordinates are read from the
    // original word. A word cut to 15 characters still fails the length test.
    char w[16];
    snprintf(w, sizeof w, "%s", word);
    for (char* c = w; *c; c++)
        if (*c == '0') *c = 'O';
    const size_t n = strlen(w);
    if (!strcmp(w, "O-O") || !strcmp(w, "O-O-O")) {
        const int rank = board.side == WHITE ? 0 : 56;
        // Black's O-O looks for 56 + 6 = 62, g8, whatever files the king and rook started on.
        const int to = rank + (n == 3 ? 6 : 2);
        strong::MoveArray list;
        strong::generateAll(board, list);
        for (int i = 0; i < list.count; i++) {
            const strong::SMove m = list.moves[i];
            if (strong::moveKind(m) != strong::CASTLE || strong::moveTo(m) != to) continue;
            // makeMove is also the legality test; the move is unmade only when it succeeded.
            if (!strong::makeMove(board, m)) return strong::NO_MOVE;
            strong::unmakeMove(board);
            return m;
        }
        return strong::NO_MOVE;
    }
    const char* t = word;
    if ((n != 4 && n != 5) || t[0] < 'a' || t[0] > 'h' || t[1] < '1' || t[1] > '8' || t[2] < 'a' || t[2] > 'h' ||
        t[3] < '1' || t[3] > '8')
        return strong::NO_MOVE;
    int promote = 0;
    if (n == 5) {
        // Bit 0x20 folds Q to q. Adding the offset to KNIGHT needs knight to queen to have
        // consecutive codes.
        const char* p = strchr("nbrq", t[4] | 0x20);
        if (!p) return strong::NO_MOVE;
        promote = (int)(p - "nbrq") + KNIGHT;
    }
    return strong::findWrittenMove(board, (t[0] - 'a') + 8 * (t[1] - '1'), (t[2] - 'a') + 8 * (t[3] - '1'), promote);
}

// Front ends read mates as 100000 + N (mate in N moves), -100000 - N.
int frontEndScore(int score) {
    // A mate against the side is negative already: -3 gives -100003.
    const int mate = strong::mateInMoves(score);
    if (mate > 0) return 100000 + mate;
    if (mate < 0) return -100000 + mate;
    return score;
}

void printIteration(const strong::SearchInfo& info, void*) {
    if (!showThinking) return;
    out("%4d %6d %10d %10lld     ", info.depth, frontEndScore(info.score), info.timeMs / 10, info.nodes);
    for (int i = 0; i < info.pvLength; i++) {
        char text[8];
        moveText(info.pv[i], text);
        out(" %s", text);
    }
    out("\n");
    flushOut();
}

void setboard() {
    char line[FEN_LINE_CAPACITY];
    // Loaded apart from the game, so a rejected line leaves the start, the moves and engineColour
    // as they were.
    static strong::Board loaded;
    if (!readRestOfLine(line, sizeof line) || !strong::loadLeanFen(loaded, line, true)) {
        out("tellusererror Illegal position\n");
        flushOut();
        return;
    }
    startBoard = loaded;
    moves.clear();
    replay();
    engineColour = NEITHER;
}

void undo() {
    if (moves.empty()) return;
    moves.pop_back();
    replay();
}

}  // namespace

void beginChess960Game() {
    applyHashSize();
    strong::loadLeanFen(startBoard, strong::START_FEN, true);
    moves.clear();
    replay();
    chess960Game = true;
}

void endChess960Game() { chess960Game = false; }

bool runChess960Command(const char* word) {
    char arg[40];
    if (!strcmp(word, "setboard")) {
        setboard();
    } else if (!strcmp(word, "usermove")) {
        if (readWord(arg, sizeof arg)) playChess960Move(arg);
    } else if (!strcmp(word, "go")) {
        engineColour = board.side;
    } else if (!strcmp(word, "playother")) {
        // The engine takes the side not on move, so it waits for a move from the opponent first.
        engineColour = board.side ^ 1;
    } else if (!strcmp(word, "force")) {
        engineColour = NEITHER;
    } else if (!strcmp(word, "white")) {
        engineColour = WHITE;
    } else if (!strcmp(word, "black")) {
        engineColour = BLACK;
    } else if (!strcmp(word, "undo")) {
        undo();
    } else if (!strcmp(word, "remove")) {
        undo();
        undo();
    } else {
        return false;
    }
    return true;
}

void playChess960Move(const char* word) {
    const strong::SMove m = readMove(word);
    if (m == strong::NO_MOVE) {
        out("Illegal move: %s\n", word);
        flushOut();
        return;
    }
    play(m);
}

bool chess960EndOfGameTest() {
    if (strong::hasLegalMove(board)) return false;
    // Later calls stay silent but still return true, until a take-back or a new position clears
    // announced.
    if (!announced) {
        if (strong::inCheck(board))
            out(board.side == WHITE ? "0-1 {Black mates}\n" : "1-0 {White mates}\n");
        else
            out("1/2-1/2 {Stalemate}\n");
        flushOut();
        announced = true;
    }
    engineColour = NEITHER;
    return true;
}

void chess960EngineTurnIfOnMove() {
    if (engineColour != board.side || !strong::hasLegalMove(board)) return;
    applyHashSize();
    searchBoard = board;
    static strong::SearchLimits limits;
    // The limits are static, so they are reset lest the last search's values carry over.
    limits = strong::SearchLimits{};
    if (searchTime > 0) {
        limits.softMs = limits.hardMs = searchTime;
    } else {
        const int perControl = gameRecord.movesPerControl;
        // With 40 moves per control, move 40 gives 40 - 39 = 1 and move 41 gives 40 again; 0
        // stands for no control.
        const int movesLeft = perControl > 0 ? perControl - ((board.fullmove - 1) % perControl) : 0;
        strongClockBudget(engineClock, gameRecord.increment, movesLeft, limits.softMs, limits.hardMs);
    }
    if (strongDepthLimit > 0) limits.depth = strongDepthLimit;
    limits.threads = searchThreads;
    limits.elo = playingElo;
    limits.onIteration = printIteration;
    // Comes last, so that the ceiling bears on the depth and threads set above.
    applyWorkCeiling(limits);
    const strong::SearchResult r = strong::searchPosition(searchBoard, limits);
    strong::SMove m = r.best;
    if (m == strong::NO_MOVE) return;
    char text[8];
    moveText(m, text);
    out("move %s\n", text);
    flushOut();
    play(m);
}

}  // namespace korvel
