#include "console/analyze.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/input.h"
#include "base/output.h"
#include "base/settings.h"
#include "console/commands.h"
#include "console/strongplay.h"
#include "console/workceiling.h"
#include "notation/notation.h"
#include "position/position.h"
#include "strong/strong.h"

namespace korvel {

namespace {

using Clock = std::chrono::steady_clock;

// The search thread prints its lines and the loop answers ping, "." and
// hint while it runs: each whole line under this lock. The thread's lines
// play their moves out on the game's board, so the loop reads that board
// only under the lock too.
std::mutex outputLock;

std::thread searchThread;
bool searching = false;  // a thread to join (loop only)
// A stop asked before the search has begun: the search clears the engine's
// own flag as it starts, so each finished iteration raises it again.
std::atomic<bool> stopAsked{false};
// When the search ended by itself (a depth limit, a finished line): the
// status line's clock stops there. -1 while it runs.
std::atomic<int> endedAtMs{-1};

strong::Board board;
strong::SearchLimits limits;
Clock::time_point startedAt;
int legalMoves = 0;  // at the root: the status line's total

// Under outputLock: the first move of the latest line, for hint.
strong::SMove latestBest = strong::NO_MOVE;

int msSince(Clock::time_point t) {
    return (int)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

void analysisLine(const strong::SearchInfo& info, void*) {
    if (stopAsked.load()) strong::stopRequested = true;
    std::lock_guard<std::mutex> lock(outputLock);
    if (info.pvLength > 0) latestBest = info.pv[0];
    printFrontEndLine(info);
}

void searchMain() {
    strong::searchPosition(board, limits);
    endedAtMs = msSince(startedAt);
}

// A finished game has nothing to analyse: no search, and the status line
// says so with zeros.
void startSearch() {
    legalMoves = pos.sideToMove == WHITE ? pos.whiteMoveCount : pos.blackMoveCount;
    startedAt = Clock::now();
    latestBest = strong::NO_MOVE;
    endedAtMs = 0;
    strong::searchStatus.depth = 0;
    strong::searchStatus.rootMovesBegun = 0;
    strong::searchStatus.rootMove = strong::NO_MOVE;
    strong::searchStatus.nodes = 0;
    if (legalMoves == 0) return;
    applyHashSize();
    fillStrongBoard(board, gameHistory);
    // No clock and no depth but sd's: the search ends only when stopped,
    // or once a mate it has found can no longer change.
    limits = strong::SearchLimits{};
    if (strongDepthLimit > 0) limits.depth = strongDepthLimit;
    limits.threads = searchThreads;
    limits.onIteration = analysisLine;
    applyWorkCeiling(limits);
    stopAsked = false;
    strong::stopRequested = false;
    endedAtMs = -1;
    try {
        searchThread = std::thread(searchMain);
        searching = true;
    } catch (const std::system_error&) {
        // No thread to be had: the position stays unanalysed.
        endedAtMs = 0;
    }
}

void stopSearch() {
    if (!searching) return;
    stopAsked = true;
    strong::stopRequested = true;
    searchThread.join();
    searching = false;
}

// stat01: centiseconds, nodes, the depth being searched, the root moves not
// yet begun at that depth, the legal moves, the move being searched.
void statusLine() {
    std::lock_guard<std::mutex> lock(outputLock);
    const int ended = endedAtMs.load();
    const int ms = ended >= 0 ? ended : msSince(startedAt);
    const int begun = strong::searchStatus.rootMovesBegun.load();
    const int left = legalMoves - begun > 0 ? legalMoves - begun : 0;
    out("stat01: %d %lld %d %d %d", ms / 10, strong::searchStatus.nodes.load(), strong::searchStatus.depth.load(), left,
        legalMoves);
    const strong::SMove current = strong::searchStatus.rootMove.load();
    const Move m = gameMoveOf(current);
    if (m.fromRow >= 0) {
        char text[32];
        moveToAlgebraic(m, text);
        out(" %s", text);
    }
    out("\n");
    flushOut();
}

// True when answered from the running analysis.
bool hintFromAnalysis() {
    std::lock_guard<std::mutex> lock(outputLock);
    const Move m = gameMoveOf(latestBest);
    if (m.fromRow < 0) return false;
    char text[32];
    moveToAlgebraic(m, text);
    out("Hint: %s\n", text);
    flushOut();
    return true;
}

void pingWord() {
    char word[40];
    if (!readWord(word, sizeof word)) return;
    std::lock_guard<std::mutex> lock(outputLock);
    out("pong %s\n", word);
    flushOut();
}

}  // namespace

void analyzeLoop() {
    engineColour = NEITHER;
    flushOut();
    startSearch();
    char word[40];
    for (;;) {
        if (!readWord(word, sizeof word)) {
            stopSearch();
            runWord("quit");  // end of input: as quit
        }
        logCommandWord(word);
        // Answered from the running search, which goes on.
        if (!strcmp(word, "ping")) {
            pingWord();
            continue;
        }
        if (!strcmp(word, ".")) {
            statusLine();
            continue;
        }
        if (!strcmp(word, "hint") && hintFromAnalysis()) continue;
        if (!strcmp(word, "post") || !strcmp(word, "nopost")) {
            runWord(word);
            continue;
        }
        if (!strcmp(word, "analyze")) continue;  // analysing already
        stopSearch();
        if (!strcmp(word, "exit")) {
            engineColour = NEITHER;
            return;
        }
        runWord(word);
        flushOut();
        startSearch();
    }
}

}  // namespace korvel
