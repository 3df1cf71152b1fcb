/*
 * Prints the progress lines of a running search and the statistics after it. The search calls in
 * with the root position on the board and its counters up to date; scores are shown relative to
 * rootEval, and lines of moves are written by playing them out and taking them back. Each line has
 * a short form for xboard mode and a longer one that also goes to the report. On the console, the
 * longer lines leave four blanks where the depth mark would stand.
 */
#include "search/thinking.h"

#include <cstring>

#include "base/clock.h"
#include "base/output.h"
#include "base/settings.h"
#include "eval/evaluate.h"
#include "movegen/attack.h"
#include "movegen/movegen.h"
#include "notation/notation.h"
#include "position/makemove.h"
#include "position/position.h"
#include "search/search.h"

namespace korvel {

namespace {

inline int elapsedMs() { return clockMs() - searchStartMs; }

// The depth mark that starts each thinking line in the FEN test report.
inline void reportDepthMark() {
    if (fenTestMode) report("D:%02d  ", searchDepth);
}

// "%d. ... %s" or "%d. %s": the root move with its move number, then "\n".
// The console gets four spaces after it, the report does not.
void printRootMove(const char* text, bool console) {
    // Plies count from 1: ply 1 prints "1. ", ply 2 "1. ... " and ply 3 "2. ".
    const int p = pos.ply;
    if (p % 2 == 0) {
        out(console ? "%d. ... %s\n    " : "%d. ... %s\n", p / 2, text);
        if (console) report("%d. ... %s\n", p / 2, text);
    } else {
        out(console ? "%d. %s\n    " : "%d. %s\n", p / 2 + 1, text);
        if (console) report("%d. %s\n", p / 2 + 1, text);
    }
}

// Moves of a line are printed one after the other, each made so that the
// next is written where it is played; the line stops at a move that does
// not belong to the position reached (a stale row of the PV table).
void printMovesFrom(const MoveNode* node, int left, bool first) {
    // left is tested first, so the node is not touched when the list is empty or used up.
    if (left == 0 || !isPlayableMove(node->move)) {
        both("\n");
        return;
    }
    const Move m = node->move;
    char text[32];
    moveToAlgebraic(m, text);
    if (pos.ply % 2 == 1) {
        if (first)
            both("%d.", pos.ply / 2 + 1);
        else
            both(" %d.", pos.ply / 2 + 1);
    }
    both(" %s", text);
    // The move is taken back after the recursive call returns, so the whole line unwinds and the
    // caller finds its position unchanged.
    makeMove(m);
    printMovesFrom(left > 1 ? node->next : nullptr, left - 1, false);
    unmakeMove(m);
}

inline int percentOf(double part, double whole) {
    // A search shorter than one clock tick has a total of 0; this avoids dividing by it.
    if (whole <= 0) return 0;
    return (int)(part / whole * 100);
}

inline long long perSecond(double count, double seconds) {
    if (seconds <= 0) return 0;
    return (long long)(count / seconds);
}

}  // namespace

// Mate scores drop 50 per ply, thus 100 per full move. Being mated by the opponent's first reply
// scores -9950, and (-9950 + 10050) / 100 = 1 prints "-mat01"; -9850 prints "-mat02". Other scores
// are hundredths, shown as the change from rootEval.
void printScore(int score) {
    if (score > MATE_THRESHOLD)
        both("+mat%02d", (MATE_SCORE - score) / 100 + 1);
    else if (score < -MATE_THRESHOLD)
        both("-mat%02d", (score + 10050) / 100);
    else
        both("%+6.2f", (double)((float)(score - rootEval) * 0.01f));
}

// t is in milliseconds, printed down to hundredths of a second: 3725040 gives 01:02:05.04.
void printElapsed(int t) {
    both("%02d:%02d:%02d.%02d  %10lld", t / 3600000, (t % 3600000) / 60000, (t % 60000) / 1000, (t % 1000) / 10,
         nodeCount);
}

void printMoveList(const MoveList& list) {
    if (list.count == 0) both("no moves\n");
    // When the second player is to move, the number is written here, as printMovesFrom numbers odd
    // plies only: from ply 4 a line reads "2. ... e5 3. Nf3".
    if (pos.ply % 2 == 0 && list.count > 0) both("%d. ...", pos.ply / 2);
    printMovesFrom(list.head, list.count, true);
}

void printPVLine(int score) {
    const int t = elapsedMs();
    if (xboardMode) {
        // xboard expects depth, score, time in hundredths of a second, nodes and then the line,
        // hence t / 10.
        out("%4d %6d %10d %10lld      ", searchDepth, score - rootEval, t / 10, nodeCount);
        printMoveList(pvTable[0]);
        flushOut();
        return;
    }
    reportDepthMark();
    printElapsed(t);
    both("  %02d/%02d  ", rootMovesSearched, rootMoveCount);
    printScore(score);
    both("  ");
    printMoveList(pvTable[0]);
    // These four blanks match the width of the depth mark, so the four backspaces sent at the end
    // of the iteration bring the cursor back to the start of the line.
    out("    ");
    flushOut();
}

static void printMarkedLine(int score, Move m, const char* mark, const char* kind) {
    const int t = elapsedMs();
    char text[40];
    // The text is worked out from the board, so m must not be made at this point.
    moveToAlgebraic(m, text);
    strcat(text, mark);
    if (xboardMode) {
        out("%4d %6d %10d %10lld      ", searchDepth, score - rootEval, t / 10, nodeCount);
        printRootMove(text, false);
        flushOut();
        return;
    }
    reportDepthMark();
    printElapsed(t);
    both("  %02d/%02d      %s  ", rootMovesSearched, rootMoveCount, kind);
    printRootMove(text, true);
    flushOut();
}

void printCutoffLine(int score, Move m) { printMarkedLine(score, m, " <H>", "++"); }

void printNewBestLine(int score, Move m) {
    // alphaBeta calls this with m already made; it is taken back to write the move and made again
    // so that the search can go on.
    unmakeMove(m);
    printMarkedLine(score, m, "!", "++");
    makeMove(m);
}

void printFailLowLine() {
    if (xboardMode) return;
    const int t = elapsedMs();
    reportDepthMark();
    printElapsed(t);
    both("  %02d/%02d      --  ", rootMovesSearched, rootMoveCount);
    // No move raised alpha in this pass, so the line shown is the one kept from the last search
    // that gave a result.
    printMoveList(lastPV);
    out("    ");
    flushOut();
}

// Needs searchEndMs to be set already. Moves considered is nodeCount, which includes quiescence
// moves and those rejected for leaving the king in check.
void printSearchStats() {
    const double total = (searchEndMs - searchStartMs) * 0.001;
    out("------------- Search Stats ---------------\n");
    out("Depth Searched:   %d\n", searchDepth);
    out("Total Time:       %2.3fs\n", total);
    out("Moves Generated:  %lld\n", movesGenerated);
    out("Extra Moves Gd:   %lld\n", extraMovesGenerated);
    out("Time Generating:  %2.3fs [%d%% of total]\n", moveGenSeconds, percentOf(moveGenSeconds, total));
    out("Generation Speed: %lld moves/sec\n",
        perSecond((double)(movesGenerated + extraMovesGenerated), moveGenSeconds));
    out("Positions Evald:  %lld\n", evalCount);
    out("Time Evaluating:  %2.3fs [%d%% of total]\n", evalSeconds, percentOf(evalSeconds, total));
    out("Eval Speed:       %lld pos/sec\n", perSecond((double)evalCount, evalSeconds));
    out("Moves Considered: %lld\n", nodeCount);
    out("Quienscence Lns:  %lld\n", quiescenceCount);
    out("------------- Eval Times -----------------\n");
    out("Mate:             %2.3fs\n", mateSeconds);
    out("Repetition:       %2.3fs\n", repetitionSeconds);
    out("Doubled Pawns:    %2.3fs\n", doubledPawnSeconds);
    out("Castling Elig:    %2.3fs\n", castleSeconds);
    out("------------------------------------------\n");
}

}  // namespace korvel
