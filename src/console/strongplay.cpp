#include "console/strongplay.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "base/output.h"
#include "base/settings.h"
#include "book/book.h"
#include "console/commands.h"
#include "console/workceiling.h"
#include "movegen/attack.h"
#include "notation/notation.h"
#include "position/makemove.h"
#include "position/position.h"
#include "search/search.h"
#include "strong/fen.h"
#include "strong/level.h"
#include "strong/movegen.h"
#include "strong/strong.h"
#include "strong/tt.h"

namespace korvel {

namespace {

// Handed to the search as an untyped pointer and cast back in printIteration. It lives on the
// caller's stack, which is enough because searchPosition returns before the caller does.
struct ThinkingContext {
    bool show;
};

// The line as moves in algebraic notation with their numbers, each made on
// the game's board so that the next is written where it is played.
void printLine(const strong::SMove* pv, int length) {
    // One slot for each move made, so length must not exceed MAX_PLY.
    Move made[strong::MAX_PLY];
    int count = 0;
    for (int i = 0; i < length; i++) {
        Move m = gameMoveOf(pv[i]);
        // A move that does not fit the board ends the printed line early. The moves before it are
        // still printed and then taken back.
        if (m.fromRow < 0 || !isPlayableMove(m)) break;
        char text[32];
        // The text has to be written before makeMove, because the notation depends on the position
        // the move is played from. Ply 1 with White to move gives "1. ", and a line starting at
        // ply 2 gives "1. ... ".
        moveToAlgebraic(m, text);
        if (pos.sideToMove == WHITE)
            both(i == 0 ? "%d. %s" : " %d. %s", (pos.ply + 1) / 2, text);
        else if (i == 0)
            both("%d. ... %s", pos.ply / 2, text);
        else
            both(" %s", text);
        makeMove(m);
        made[count++] = m;
    }
    while (count > 0) unmakeMove(made[--count]);
    both("\n");
}

// Both forms are six characters wide for ordinary values, which keeps the column straight: 35
// prints as " +0.35" and a mate in 3 as "+mat03". A lost mate is negated first so that its sign
// does not use up one of the two digits.
void printConsoleScore(int score) {
    const int mate = strong::mateInMoves(score);
    if (mate > 0)
        both("+mat%02d", mate);
    else if (mate < 0)
        both("-mat%02d", -mate);
    else
        both("%+6.2f", score / 100.0);
}

// Front ends read mates as 100000 + N (mate in N moves), -100000 - N.
int frontEndScore(int score) {
    const int mate = strong::mateInMoves(score);
    if (mate > 0) return 100000 + mate;
    // mate is already negative here, so adding it moves away from zero: being mated in 3 gives
    // -100003.
    if (mate < 0) return -100000 + mate;
    return score;
}

void printIteration(const strong::SearchInfo& info, void* context) {
    if (!static_cast<ThinkingContext*>(context)->show) return;
    if (xboardMode) {
        printFrontEndLine(info);
        return;
    }
    if (fenTestMode) report("D:%02d  ", info.depth);
    // The time is split into hours, minutes, seconds and hundredths: 3723450 ms prints as
    // 01:02:03.45.
    const int t = info.timeMs;
    both("%02d  %02d:%02d:%02d.%02d  %10lld  ", info.depth, t / 3600000, (t % 3600000) / 60000, (t % 60000) / 1000,
         (t % 1000) / 10, info.nodes);
    printConsoleScore(info.score);
    both("  ");
    printLine(info.pv, info.pvLength);
    flushOut();
}

// Gives the moves left up to the next time control, counting the one about to be played, or 0 when
// there is no control. With 40 moves per control, ply 1 gives 40, ply 79 (move 40) gives 1, and
// ply 81 starts again at 40. strongClockBudget relies on that 0 and on the 1 for the last move.
int movesLeftInControl() {
    const int perControl = gameRecord.movesPerControl;
    if (perControl <= 0) return 0;
    const int k = (pos.ply + 1) / 2;
    return perControl - ((k - 1) % perControl);
}

// The bench adds up the nodes of all these positions, so changing, adding or removing one makes
// its totals incomparable with earlier runs.
const char* const BENCH_POSITIONS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bqkbnr/pppp1ppp/2n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 3 3",
    "rnbqkb1r/pp2pppp/3p1n2/8/3NP3/2N5/PPP2PPP/R1BQKB1R b KQkq - 2 5",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r1bq1rk1/pp2nppp/2n1p3/3pP3/1b1P4/2NB1N2/PP3PPP/R1BQK2R w KQ - 4 9",
    "r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 14",
    "2r3k1/pp2q1pp/2n1p3/3pPb2/3P4/P1r2N2/1P1Q1PPP/R3R1K1 w - - 0 20",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "8/8/1p2k3/p1p5/P1P2K2/1P6/8/8 w - - 0 1",
    "8/5pk1/6p1/8/3R4/6P1/5PK1/3r4 w - - 0 1",
    "8/8/1k6/2b5/2pP4/8/5K2/8 b - d3 0 1",
    "r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1",
};
constexpr int STRONG_BENCH_DEPTH = 16;
// A fixed size keeps the user's hash setting from influencing the bench's node counts.
constexpr int STRONG_BENCH_TABLE_MB = 16;

}  // namespace

void printFrontEndLine(const strong::SearchInfo& info) {
    out("%4d %6d %10d %10lld      ", info.depth, frontEndScore(info.score), info.timeMs / 10, info.nodes);
    printLine(info.pv, info.pvLength);
    flushOut();
}

// Converts a search move into the game's form; NO_MOVE becomes a move with fromRow -1, which
// callers test for. The piece field is read from the game's board as it stands, so a move further
// down a line may be converted only once the moves before it have been made, as printLine does.
Move gameMoveOf(strong::SMove m) {
    Move g{-1, -1, -1, -1, 0, 0};
    if (m == strong::NO_MOVE) return g;
    const strong::GameMoveView v = strong::toGameView(m);
    g = Move{v.fromRow, v.fromCol, v.toRow, v.toCol, 0, v.promote};
    g.piece = capturedPieceOnBoard(g);
    return g;
}

// Rebuilds the search's board from the start position and the game's moves, so that the keys of
// earlier positions come along with it.
void fillStrongBoard(strong::Board& b, const MoveList& gameMoves) {
    // The game's moves are kept newest first; the replay wants them in order.
    static strong::GameMoveView views[strong::MAX_KEYS];
    // The array is filled from index n - 1 down to 0, which turns the newest-first list into
    // playing order. The i > 0 test stops the walk before it runs off the front of the array.
    int n = gameMoves.count < strong::MAX_KEYS ? gameMoves.count : strong::MAX_KEYS;
    int i = n;
    for (const MoveNode* node = gameMoves.head; node && i > 0; node = node->next) {
        const Move& m = node->move;
        views[--i] = strong::GameMoveView{m.fromRow, m.fromCol, m.toRow, m.toCol, m.promote};
    }
    // A longer game than the record holds: no earlier keys, as from a set-up.
    if (gameMoves.count > n) n = 0;
    strong::fillFromGame(b, views, n, startFen);
    // The search adds a key for each ply it plays, up to MAX_PLY: the oldest
    // keys of a long game without a capture or pawn move make room for them.
    constexpr int KEPT = strong::MAX_KEYS - strong::MAX_PLY - 1;
    if (b.keyCount > KEPT) {
        // Source and target can overlap, hence memmove. The newest KEPT keys move to the front,
        // and MAX_PLY + 1 slots become free behind them.
        memmove(b.keys, b.keys + (b.keyCount - KEPT), sizeof b.keys[0] * KEPT);
        b.keyCount = KEPT;
    }
}

// When the increment does not exceed the lag, this is false even on an empty clock, and
// strongClockBudget then ends up at its floor of 1 ms.
bool incrementOnlyClock(int clockMs, int incrementMs, int overheadMs) {
    return clockMs <= 0 && incrementMs > overheadMs;
}

int frontEndClock() {
    // The clock is given in centiseconds: 0 in a game with a base time is a
    // clock all but run out, never one that holds only the increment.
    if (engineClock <= 0 && gameRecord.baseTime > 0) return 1;
    return engineClock;
}

void strongClockBudget(int clockMs, int incrementMs, int movesLeft, int& softMs, int& hardMs, int overheadMs) {
    if (incrementOnlyClock(clockMs, incrementMs, overheadMs)) {
        // Nothing on the clock but the increment ("level 40 0 2", "go wtime
        // 0 winc 2000"): each move has the increment, less the lag kept
        // back; no new iteration after half of it.
        hardMs = incrementMs - overheadMs;
        softMs = hardMs / 2 > 0 ? hardMs / 2 : 1;
        return;
    }
    long long avail = (long long)clockMs - overheadMs;
    const long long increment = incrementMs > 0 ? incrementMs : 0;
    const int movesToGo = movesLeft > 0 ? (movesLeft < 40 ? movesLeft : 40) : 20;
    // Sudden death with less increment than the lag of a move: each move
    // still to come costs that lag, so it is kept back. Near the end the
    // moves come at once instead of running the clock out in a long game.
    if (movesLeft <= 0 && increment < overheadMs) avail -= (long long)overheadMs * movesToGo;
    if (avail < 1) avail = 1;
    long long soft = avail / movesToGo + increment * 3 / 4;
    // Never more than a share of what is left on a single move, whatever
    // the increment: the last move before the control may take most of it.
    const long long cap = movesLeft == 1 ? avail * 3 / 4 : avail * 2 / 5;
    long long hard = soft * 4;
    if (hard > cap) hard = cap;
    if (soft > hard) soft = hard;
    if (soft < 1) soft = 1;
    if (hard < 1) hard = 1;
    if (hard > 0x7fffffff) hard = 0x7fffffff;
    if (soft > hard) soft = hard;
    softMs = (int)soft;
    hardMs = (int)hard;
}

// Makes the table match hashMegabytes just before a search, so a changed setting takes effect
// then. If the resize fails, the setting falls back to the real size, and later searches do not
// repeat the attempt and the message.
void applyHashSize() {
    strong::initStrong();
    if (strong::tableMegabytes() != hashMegabytes && !strong::resizeTable(hashMegabytes)) {
        out("Hash table of %d MiB not available; keeping %d MiB\n", hashMegabytes, strong::tableMegabytes());
        hashMegabytes = strong::tableMegabytes();
    }
}

Move strongRootSearch(const MoveList& gameMoves, StrongMode mode) {
    Move chosen{-1, -1, -1, -1, 0, 0};
    // A book move returns at once, before the hash table or the search is touched. Analysis and
    // the FEN test never consult the book, and a hint skips it in analysis mode.
    if (mode == StrongMode::Play && chooseBookMove(gameMoves, chosen)) return chosen;
    if (mode == StrongMode::Hint && !analysisMode && chooseBookMove(gameMoves, chosen)) return chosen;
    applyHashSize();

    static strong::Board board;
    fillStrongBoard(board, gameMoves);
    static strong::SearchLimits limits;
    // The struct is static, so it is reset first; otherwise a time, depth or Elo limit from the
    // previous call would carry over.
    limits = strong::SearchLimits{};
    if (mode == StrongMode::Play && searchTime == 0) {
        strongClockBudget(frontEndClock(), gameRecord.increment, movesLeftInControl(), limits.softMs, limits.hardMs);
    } else if (searchTime > 0) {
        // A fixed time per move overrides the clock in every mode. Without one, modes other than
        // Play search until input arrives or another limit ends them.
        limits.softMs = limits.hardMs = searchTime;
    } else {
        limits.stopOnInput = true;
    }
    if (strongDepthLimit > 0) limits.depth = strongDepthLimit;
    limits.threads = searchThreads;
    // Only Play passes on the reduced strength; the other modes leave this limit at its default.
    if (mode == StrongMode::Play) limits.elo = playingElo;
    ThinkingContext context{showThinking || analysisMode};
    limits.onIteration = printIteration;
    limits.context = &context;
    if (context.show && !xboardMode) {
        out("Dp  Time         Nodes       Score  Principal Variation\n");
        out("------------------------------------------------------------------------------\n");
    }
    // Comes after the time, depth and thread limits are filled in, so that it works on the final
    // values.
    applyWorkCeiling(limits);
    const strong::SearchResult r = strong::searchPosition(board, limits);
    chosen = gameMoveOf(r.best);
    // The FEN test reports the move chosen, so that a miss shows what it was.
    if (mode == StrongMode::Analysis || mode == StrongMode::FenTest) {
        if (chosen.fromRow == -1) {
            out("This game is finished. It cannot be searched further. (0 possible moves)\n");
        } else {
            char text[32];
            moveToAlgebraic(chosen, text);
            out("Best move is [%s] which scores ", text);
            printConsoleScore(r.score);
            out("\n");
        }
    }
    return chosen;
}

// Takes the root search's path without book or game clock, and prints the move chosen with its
// score.
Move strongFenTestSearch(const MoveList& gameMoves) { return strongRootSearch(gameMoves, StrongMode::FenTest); }

// Searches the current game to searchDepth. The window is not handed to the search; it only clamps
// the result afterwards, so a score of 120 with ALPHA=-50 and BETA=50 is reported as 50.
void strongAbSearch(int alpha, int beta) {
    applyHashSize();
    static strong::Board board;
    fillStrongBoard(board, gameHistory);
    static strong::SearchLimits limits;
    limits = strong::SearchLimits{};
    limits.depth = searchDepth;
    limits.threads = searchThreads;
    ThinkingContext context{analysisMode != 0};
    limits.onIteration = printIteration;
    limits.context = &context;
    applyWorkCeiling(limits);
    const strong::SearchResult r = strong::searchPosition(board, limits);
    const Move best = gameMoveOf(r.best);
    char text[32] = "none";
    if (best.fromRow != -1) moveToAlgebraic(best, text);
    // The window bounds the score reported, as a fail-hard search would.
    int score = r.score;
    if (score < alpha) score = alpha;
    if (score > beta) score = beta;
    out("A depth %d search with ALPHA=%d BETA=%d returned move [%s] with score %d\n", searchDepth, alpha, beta, text,
        score);
}

void strongBench(int depth) {
    strong::initStrong();
    const int savedHash = hashMegabytes;
    strong::resizeTable(STRONG_BENCH_TABLE_MB);
    unsigned long long total = 0;
    const auto start = std::chrono::steady_clock::now();
    int n = 0;
    static strong::Board board;
    for (const char* fen : BENCH_POSITIONS) {
        n++;
        if (!strong::loadLeanFen(board, fen)) {
            out("Bench position %d could not be set up\n", n);
            continue;
        }
        // Clearing before each position keeps one search's results from affecting the next one's
        // node count.
        strong::clearSearchMemory();
        strong::SearchLimits limits;
        limits.depth = depth > 0 ? depth : STRONG_BENCH_DEPTH;
        limits.threads = searchThreads;
        const strong::SearchResult r = strong::searchPosition(board, limits);
        char text[8] = "none";
        if (r.best != strong::NO_MOVE) {
            const strong::GameMoveView v = strong::toGameView(r.best);
            // A promotion code of 2 to 5 picks n, b, r or q. Without a promotion the last
            // character is 0, which simply ends the string after four characters, as in "e2e4".
            snprintf(text, sizeof text, "%c%c%c%c%c", 'a' + v.fromCol, '1' + v.fromRow, 'a' + v.toCol, '1' + v.toRow,
                     v.promote ? " nbrq"[v.promote - 1] : 0);
        }
        out("Position %2d  depth %2d  nodes %12lld  move %-7s  score %6d\n", n, limits.depth, r.nodes, text, r.score);
        flushOut();
        total += (unsigned long long)r.nodes;
    }
    const unsigned long long elapsed = (unsigned long long)std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - start)
                                           .count();
    out("Nodes searched: %llu\n", total);
    // A run shorter than one millisecond would divide by zero, so it reports 0.
    out("Nodes/second: %llu\n", elapsed > 0 ? total * 1000 / elapsed : 0ULL);
    out("Total time (ms): %llu\n", elapsed);
    flushOut();
    strong::clearSearchMemory();
    // Only the setting is put back here. The table keeps the bench size until the next
    // applyHashSize sees the difference and resizes it.
    hashMegabytes = savedHash;
}

// Zero or less lifts the strength limit and leaves the engine choice alone. A positive value is
// clamped to the supported range and also switches strongEngine on, since the limit is applied in
// strongRootSearch.
void setPlayingElo(int elo) {
    if (elo <= 0) {
        playingElo = 0;
        return;
    }
    playingElo = std::clamp(elo, strong::LEVEL_ELO_MIN, strong::LEVEL_ELO_MAX);
    strongEngine = 1;
}

}  // namespace korvel
