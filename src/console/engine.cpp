#include "console/engine.h"

#include "base/output.h"
#include "base/settings.h"
#include "console/board.h"
#include "console/commands.h"
#include "console/strongplay.h"
#include "eval/evaluate.h"
#include "movegen/movegen.h"
#include "notation/notation.h"
#include "position/makemove.h"
#include "position/position.h"
#include "search/search.h"

namespace korvel {

namespace {

// A time-out before the first root move completed leaves no move; any legal
// move is better than none, and the generator's first is as good as any.
Move moveOrFirstLegal(Move m) {
    if (m.fromRow != -1) return m;
    MoveList list;
    generateMatrixMoves(list, 0);
    if (list.count > 0) m = list.head->move;
    clearMoveList(list);
    return m;
}

}  // namespace

// The clock budget. The move count k = (ply + 1) / 2 is the number of the
// move about to be played, whichever side plays it; with M moves per control
// movesLeft = M - ((k - 1) mod M) runs M, M - 1, ..., 1 and starts again at
// move M + 1. Whatever the formula gives, a reserve of a tenth of the clock
// plus 200 ms (half the clock when that is less) is never spent, so that the
// last move before the control (or a large increment) cannot flag, and the
// budget is at least 1 ms, since 0 would mean no limit at all.
int clockBudget() {
    const long long clock = engineClock;
    const int perControl = gameRecord.movesPerControl;
    long long budget;
    if (perControl > 0) {
        const int k = (pos.ply + 1) / 2;
        const int movesLeft = perControl - ((k - 1) % perControl);
        budget = clock / movesLeft;
    } else {
        // A whole-game control, or a negative move count: spread the clock
        // and add the increment.
        budget = gameRecord.increment + clock / 25;
    }
    long long reserve = clock / 10 + 200;
    if (reserve > clock / 2) reserve = clock / 2;  // a short clock still buys a search
    const long long ceiling = clock - reserve;
    if (budget > ceiling) budget = ceiling;
    if (budget < 1) budget = 1;
    if (budget > 0x7fffffff) budget = 0x7fffffff;
    return (int)budget;
}

void takeEngineTurn() {
    if (!xboardMode && searchTime == 0) {
        out("You must set a target time when not playing with clocks. Use searchtime [x milliseconds]\n");
        return;
    }
    if (!hasLegalMove()) return;  // the loop announces the end of the game

    Move m;
    if (strongEngine) {
        m = strongRootSearch(gameHistory, StrongMode::Play);
    } else {
        const int savedTime = searchTime;
        if (searchTime == 0 && incrementOnlyClock(frontEndClock(), gameRecord.increment, MOVE_OVERHEAD_MS)) {
            // Only the increment to spend: the move must come within it,
            // less the front end's lag; no new depth after half of it.
            hardTimeMs = gameRecord.increment - MOVE_OVERHEAD_MS;
            searchTime = hardTimeMs / 2 > 0 ? hardTimeMs / 2 : 1;
        } else if (searchTime == 0) {
            searchTime = clockBudget();
        }
        m = rootSearch(gameHistory);
        searchTime = savedTime;
        hardTimeMs = 0;
    }
    m = moveOrFirstLegal(m);
    if (m.fromRow == -1) return;

    const int moveNo = (pos.ply + 1) / 2;
    char text[32];
    if (xboardMode) {
        moveToCoordinate(m, text);
        // Front ends of version 2, and any that uses go, wait for "move
        // MOVE"; some never read the older numbered form.
        if (protocolVersion >= 2 || frontEndSentGo)
            out("move %s\n", text);
        else
            out("%d. ... %s\n", moveNo, text);
    } else {
        moveToAlgebraic(m, text);
        if (pos.sideToMove == WHITE)
            out("%d. %s\n", moveNo, text);
        else
            out("%d. ... %s\n", moveNo, text);
    }
    flushOut();

    makeMove(m);
    addMove(gameHistory, m);
    refreshGameState();
    if (drawMode) drawboard();
}

void hintCommand() {
    if (!hasLegalMove()) {
        out("Hint: none - there is no legal move in this position\n");
        flushOut();
        return;
    }
    Move m;
    if (strongEngine) {
        m = strongRootSearch(gameHistory, StrongMode::Hint);
    } else {
        stopOnInput = searchTime == 0;
        m = rootSearch(gameHistory);
        stopOnInput = 0;
    }
    m = moveOrFirstLegal(m);
    char text[32];
    moveToAlgebraic(m, text);
    out("Hint: %s\n", text);
    flushOut();
}

void analysisCommand() {
    const int saved = analysisMode;
    analysisMode = 1;
    if (strongEngine) {
        strongRootSearch(gameHistory, StrongMode::Analysis);
    } else {
        stopOnInput = searchTime == 0;
        rootSearch(gameHistory);
        stopOnInput = 0;
    }
    analysisMode = saved;
    flushOut();
}

void abCommand(int alpha, int beta) {
    abAlpha = alpha;
    abBeta = beta;
    const int saved = analysisMode;
    analysisMode = 1;
    if (strongEngine) {
        strongAbSearch(alpha, beta);
        abAlpha = -SCORE_INF;
        abBeta = SCORE_INF;
    } else {
        fixedDepthSearch();
    }
    analysisMode = saved;
    flushOut();
}

}  // namespace korvel
