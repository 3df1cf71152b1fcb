// Principal variation search with a transposition table, null-move
// pruning, late-move reductions and the usual forward pruning, under
// iterative deepening with aspiration windows.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/input.h"
#include "position/position.h"
#include "strong/eval.h"
#include "strong/level.h"
#include "strong/nnue/nnue.h"
#include "strong/movegen.h"
#include "strong/ordering.h"
#include "strong/strong.h"
#include "strong/tt.h"
#include "syzygy/syzygy.h"

namespace korvel::strong {

std::atomic<bool> stopRequested{false};
std::atomic<bool> pondering{false};
TablebaseSettings tablebaseSettings;
SearchStatus searchStatus;

namespace {

int reductionTable[64][64];

using SteadyClock = std::chrono::steady_clock;

struct Progress;

// Everything one search needs besides the shared table.
struct SearchState {
    Board board;
    SearchLimits limits;
    SteadyClock::time_point start;
    // The budgets count from here: the start, or the end of pondering.
    SteadyClock::time_point clockStart;
    bool ponderPending = false;
    bool helper = false;  // a helper thread: no clock, no output, stops with the main one
    // Read by the main thread for the totals while this one searches.
    std::atomic<long long> nodes{0};
    std::atomic<long long> tbHits{0};
    // The most men a position may have to be probed below the root (0: no probes).
    int tbMen = 0;
    int seldepth = 0;
    bool stopped = false;     // unwind the search now
    bool overtaken = false;   // ...only because a helper finished this depth first
    int iterationDepth = 0;
    // The depth a helper is searching now, read by the main thread.
    std::atomic<int> helperDepth{0};
    SMove pv[MAX_PLY + 1][MAX_PLY + 1];
    int pvLength[MAX_PLY + 1];
    int staticEval[MAX_PLY + 2];
    int doubleExtensions[MAX_PLY + 2];  // double extensions on the line to each ply
    SMove playedMove[MAX_PLY + 2];
    int playedPiece[MAX_PLY + 2];
    // The continuation row of the move played at each ply (null: none).
    PieceToHistory* playedRow[MAX_PLY + 2];
    SMove excludedRoot[256];
    // Nodes spent below each root move (by from and to) in this search.
    long long rootMoveNodes[4096];
    int excludedRootCount = 0;
    OrderingTables* ordering;
    Progress* progress = nullptr;  // the main thread's finished iterations
};

OrderingTables sharedOrdering;

// The helper threads of a search of several threads: their states and
// move-ordering tables live on from search to search.
std::vector<std::unique_ptr<SearchState>> helperStates;
std::vector<std::unique_ptr<OrderingTables>> helperOrdering;
int helpersRunning = 0;
// Set by the main thread when its search ends: the helpers stop.
std::atomic<bool> helpersStop{false};

// The deepest iteration a helper has finished in this search, with its
// line: the main thread, still on that depth or a shallower one, takes it
// over and goes on from there.
struct Finished {
    std::mutex lock;
    std::atomic<int> depth{0};
    int score = 0, seldepth = 0;
    SMove pv[MAX_PLY + 1];
    int pvLength = 0;
} finished;

void publishIteration(SearchState& st, int depth, int score) {
    std::lock_guard<std::mutex> guard(finished.lock);
    if (depth <= finished.depth.load(std::memory_order_relaxed) || st.pvLength[0] == 0) return;
    finished.score = score;
    finished.seldepth = st.seldepth;
    finished.pvLength = st.pvLength[0];
    memcpy(finished.pv, st.pv[0], sizeof(SMove) * st.pvLength[0]);
    finished.depth.store(depth, std::memory_order_relaxed);
}

long long totalTbHits(const SearchState& main) {
    long long n = main.tbHits.load(std::memory_order_relaxed);
    for (int i = 0; i < helpersRunning; i++) n += helperStates[i]->tbHits.load(std::memory_order_relaxed);
    return n;
}

long long totalNodes(const SearchState& main) {
    long long n = main.nodes.load(std::memory_order_relaxed);
    for (int i = 0; i < helpersRunning; i++) n += helperStates[i]->nodes.load(std::memory_order_relaxed);
    return n;
}

// One more node searched; true every few thousand, when the limits are read.
inline bool countNode(SearchState& st) {
    const long long n = st.nodes.load(std::memory_order_relaxed) + 1;
    st.nodes.store(n, std::memory_order_relaxed);
    return (n & 2047) == 0;
}

int elapsedMs(const SearchState& st) {
    return (int)std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - st.start).count();
}

// Milliseconds spent of the budgets, or -1 while pondering goes on.
int budgetSpentMs(SearchState& st) {
    if (st.ponderPending) {
        if (pondering.load(std::memory_order_relaxed)) return -1;
        st.ponderPending = false;
        st.clockStart = SteadyClock::now();
    }
    return (int)std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - st.clockStart).count();
}

void takeSkippedDepth(SearchState& st);

// The clock and the other reasons to stop, read every few thousand nodes.
void checkLimits(SearchState& st) {
    if (stopRequested.load(std::memory_order_relaxed)) st.stopped = true;
    if (!st.helper) searchStatus.nodes.store(totalNodes(st), std::memory_order_relaxed);
    if (st.helper) {
        if (helpersStop.load(std::memory_order_relaxed)) st.stopped = true;
        return;
    }
    if (st.limits.hardMs > 0 && budgetSpentMs(st) >= st.limits.hardMs) st.stopped = true;
    if (st.limits.nodes > 0 && totalNodes(st) >= st.limits.nodes) st.stopped = true;
    if (st.limits.stopOnInput && inputWaiting()) st.stopped = true;
    if (!st.stopped && helpersRunning && st.limits.multiPV <= 1 &&
        finished.depth.load(std::memory_order_relaxed) >= st.iterationDepth)
        st.stopped = st.overtaken = true;
    if (!st.stopped && helpersRunning && st.progress && st.limits.multiPV <= 1) takeSkippedDepth(st);
}

// Mates and tablebase wins are kept in the table counted from the position
// stored, and read back counted from the root.
inline int scoreToTable(int score, int ply) {
    if (score >= TB_WIN_BOUND) return score + ply;
    if (score <= -TB_WIN_BOUND) return score - ply;
    return score;
}

inline int scoreFromTable(int score, int ply) {
    if (score >= TB_WIN_BOUND) return score - ply;
    if (score <= -TB_WIN_BOUND) return score + ply;
    return score;
}

inline bool hasNonPawnMaterial(const Board& b, int c) {
    return (b.pieces[c][KNIGHT] | b.pieces[c][BISHOP] | b.pieces[c][ROOK] | b.pieces[c][QUEEN]) != 0;
}

inline bool isDraw(const Board& b, int ply) {
    if (b.halfmove >= 100) return true;
    if (insufficientMaterial(b)) return true;
    return isRepetition(b, ply);
}

// The continuation rows of the moves one and two plies before `ply`.
ContinuationView continuationView(const SearchState& st, int ply) {
    ContinuationView v;
    for (int back = 1; back <= 2; back++)
        v.before[back - 1] = ply >= back && st.playedRow[ply - back] ? st.playedRow[ply - back] : &NO_CONTINUATION;
    return v;
}

ContinuationSlots continuationSlots(const SearchState& st, int ply) {
    ContinuationSlots s;
    for (int back = 1; back <= 2; back++) s.before[back - 1] = ply >= back ? st.playedRow[ply - back] : nullptr;
    return s;
}

int quiesce(SearchState& st, int alpha, int beta, int ply) {
    Board& b = st.board;
    st.pvLength[ply] = 0;
    if (countNode(st)) checkLimits(st);
    if (st.stopped) return 0;
    if (ply > st.seldepth) st.seldepth = ply;
    if (isDraw(b, ply)) return 0;
    if (ply >= MAX_PLY) return evaluate(b);

    const bool check = inCheck(b);
    TTEntry entry;
    const bool hit = probeTable(b.key, entry);
    if (hit) {
        const int s = scoreFromTable(entry.score, ply);
        const int bound = entry.genBound & 3;
        if ((bound == BOUND_EXACT) || (bound == BOUND_LOWER && s >= beta) || (bound == BOUND_UPPER && s <= alpha))
            return s;
    }

    int best = -INF;
    int standPat = 0, rawEval = 0;
    if (!check) {
        rawEval = hit ? entry.eval : evaluate(b);
        standPat = correctedEval(*st.ordering, b, rawEval);
        if (standPat >= beta) return standPat;
        if (standPat > alpha) alpha = standPat;
        best = standPat;
    }

    MovePicker picker;
    initQuiescencePicker(picker, b, hit ? entry.move : NO_MOVE, check, *st.ordering);
    SMove m;
    SMove bestMove = NO_MOVE;
    int legal = 0;
    while ((m = nextMove(picker, b)) != NO_MOVE) {
        // Captures that lose material by exchange are not worth a look.
        if (!check && picker.stage > STAGE_GOOD_CAPTURES && !promoPiece(m)) continue;
        if (!check && !seeAtLeast(b, m, 0)) continue;
        if (!makeMove(b, m)) continue;
        prefetchTable(b.key);
        legal++;
        const int score = -quiesce(st, -beta, -alpha, ply + 1);
        unmakeMove(b);
        if (st.stopped) return 0;
        if (score > best) {
            best = score;
            if (score > alpha) {
                alpha = score;
                bestMove = m;
                if (score >= beta) break;
            }
        }
    }
    if (check && legal == 0) return -MATE + ply;
    const Bound bound = best >= beta ? BOUND_LOWER : BOUND_UPPER;
    storeTable(b.key, bestMove, scoreToTable(best, ply), check ? 0 : rawEval, 0, bound);
    return best;
}

int search(SearchState& st, int alpha, int beta, int depth, int ply, bool cutNode, SMove excluded = NO_MOVE);

int search(SearchState& st, int alpha, int beta, int depth, int ply, bool cutNode, SMove excluded) {
    Board& b = st.board;
    const bool pvNode = beta - alpha > 1;
    const bool root = ply == 0;
    st.pvLength[ply] = 0;

    if (depth <= 0) return quiesce(st, alpha, beta, ply);
    if (countNode(st)) checkLimits(st);
    if (st.stopped) return 0;
    if (ply > st.seldepth) st.seldepth = ply;

    if (!root) {
        if (isDraw(b, ply)) return 0;
        if (ply >= MAX_PLY) return evaluate(b);
        // Mate-distance pruning: no line from here beats a shorter mate found.
        alpha = alpha > -MATE + ply ? alpha : -MATE + ply;
        beta = beta < MATE - ply - 1 ? beta : MATE - ply - 1;
        if (alpha >= beta) return alpha;
    }

    TTEntry entry;
    const bool hit = excluded == NO_MOVE && probeTable(b.key, entry);
    const SMove ttMove = hit ? entry.move : NO_MOVE;
    const int ttScore = hit ? scoreFromTable(entry.score, ply) : 0;
    const int ttBound = hit ? entry.genBound & 3 : BOUND_NONE;
    if (hit && !pvNode && entry.depth >= depth) {
        if (ttBound == BOUND_EXACT || (ttBound == BOUND_LOWER && ttScore >= beta) ||
            (ttBound == BOUND_UPPER && ttScore <= alpha)) {
            if (ttScore >= beta && ttMove && !isCapture(b, ttMove) && isPseudoLegal(b, ttMove)) {
                const ContinuationSlots slots = continuationSlots(st, ply);
                updateQuietStats(*st.ordering, b, threatsAgainst(b), ttMove, nullptr, 0, depth, ply,
                                 ply > 0 ? st.playedMove[ply - 1] : NO_MOVE, ply > 0 ? st.playedPiece[ply - 1] : 0,
                                 &slots);
            }
            return ttScore;
        }
    }

    // The endgame tables, right after a capture or a pawn move has left few
    // enough men: a win or a loss is a bound, a draw is exact.
    if (!root && excluded == NO_MOVE && st.tbMen && b.halfmove == 0 && b.castle == 0) {
        const int men = popCount(b.all);
        if (men < st.tbMen || (men == st.tbMen && depth >= tablebaseSettings.probeDepth)) {
            bool ok = false;
            const int wdl = syzygy::probeWdl(b, &ok);
            if (ok) {
                st.tbHits.fetch_add(1, std::memory_order_relaxed);
                const int drawn = tablebaseSettings.rule50 ? 1 : 0;  // results within this count as drawn
                const int score = wdl > drawn ? TB_WIN - ply : wdl < -drawn ? -TB_WIN + ply : wdl;
                const Bound bound = wdl > drawn ? BOUND_LOWER : wdl < -drawn ? BOUND_UPPER : BOUND_EXACT;
                if (bound == BOUND_EXACT || (bound == BOUND_LOWER && score >= beta) ||
                    (bound == BOUND_UPPER && score <= alpha)) {
                    storeTable(b.key, NO_MOVE, scoreToTable(score, ply), inCheck(b) ? 0 : evaluate(b),
                               depth + 6 < MAX_PLY ? depth + 6 : MAX_PLY - 1, bound);
                    return score;
                }
            }
        }
    }

    const bool check = inCheck(b);
    int eval, rawEval = 0;
    if (check) {
        eval = -INF;
        st.staticEval[ply] = -INF;
    } else {
        rawEval = hit ? entry.eval : evaluate(b);
        eval = correctedEval(*st.ordering, b, rawEval);
        st.staticEval[ply] = eval;
        // A table score is a better guess than the static one when its bound allows.
        if (hit) {
            const int s = scoreFromTable(entry.score, ply);
            const int bound = entry.genBound & 3;
            if ((bound == BOUND_LOWER && s > eval) || (bound == BOUND_UPPER && s < eval)) eval = s;
        }
    }
    const bool improving = !check && ply >= 2 && st.staticEval[ply] > st.staticEval[ply - 2];

    if (!pvNode && !check && excluded == NO_MOVE) {
        // Reverse futility: far above beta with little depth left.
        if (depth <= 8 && eval - 80 * (depth - improving) >= beta && eval < MATE_BOUND) return eval;

        // Null move: give a move away; still at least beta means a cut.
        if (depth >= 3 && eval >= beta && ply > 0 && st.playedMove[ply - 1] != NO_MOVE && hasNonPawnMaterial(b, b.side)) {
            int r = 3 + depth / 3 + ((eval - beta) / 200 < 3 ? (eval - beta) / 200 : 3);
            makeNullMove(b);
            st.playedMove[ply] = NO_MOVE;
            st.playedPiece[ply] = 0;
            st.playedRow[ply] = nullptr;
            st.doubleExtensions[ply + 1] = st.doubleExtensions[ply];
            const int score = -search(st, -beta, -beta + 1, depth - 1 - r, ply + 1, !cutNode);
            unmakeNullMove(b);
            if (st.stopped) return 0;
            if (score >= beta) return score >= MATE_BOUND ? beta : score;
        }
    }

    // Without a table move, a shallower search finds one for the ordering.
    if (depth >= 6 && ttMove == NO_MOVE && (pvNode || cutNode)) depth--;

    MovePicker picker;
    const SMove counter = ply > 0 ? counterMoveFor(*st.ordering, st.playedPiece[ply - 1], st.playedMove[ply - 1]) : NO_MOVE;
    const ContinuationView continuation = continuationView(st, ply);
    const Bitboard threats = threatsAgainst(b);
    initMainPicker(picker, b, ttMove, ply, counter, *st.ordering, continuation, threats);
    // A piece the last move attacked keeps its ways out: cut, they would
    // make the attack look like a win of the piece.
    if (ply > 0) picker.threatened = threatenedByLastMove(b, st.playedMove[ply - 1]);

    SMove quietsTried[64], capturesTried[32];
    int quietCount = 0, captureCount = 0;
    int escapesKept = 0;
    int best = -INF;
    SMove bestMove = NO_MOVE;
    int legal = 0;
    const int oldAlpha = alpha;
    SMove m;

    while ((m = nextMove(picker, b)) != NO_MOVE) {
        if (m == excluded) continue;
        if (root && st.excludedRootCount) {
            bool skip = false;
            for (int i = 0; i < st.excludedRootCount; i++)
                if (st.excludedRoot[i] == m) skip = true;
            if (skip) continue;
        }
        if (root && st.limits.searchMoveCount) {
            bool allowed = false;
            for (int i = 0; i < st.limits.searchMoveCount; i++)
                if (st.limits.searchMoves[i] == m) allowed = true;
            if (!allowed) continue;
        }
        const bool capture = isCapture(b, m);
        const bool quiet = !capture && !promoPiece(m);
        const int movingPiece = b.piece[moveFrom(m)];
        const int continuationHistory = quiet ? continuationOf(b, m, continuation) : 0;
        const int history = quiet ? historyOf(*st.ordering, b.side, threats, m) + continuationHistory : 0;

        // Late-move pruning and futility: quiet moves late in the list, or
        // far below alpha, are left out at small depths unless they check.
        bool prunable = false;
        if (!root && best > -MATE_BOUND && hasNonPawnMaterial(b, b.side)) {
            if (quiet) {
                if (depth <= 8 && legal >= 3 + depth * depth / (improving ? 1 : 2)) {
                    // The first two ways out for an attacked piece, to
                    // squares no enemy pawn covers, are kept.
                    if (escapesKept < 2 && (picker.threatened >> moveFrom(m) & 1) &&
                        !(pawnAttacks[b.side][moveTo(m)] & b.pieces[b.side ^ 1][PAWN]))
                        escapesKept++;
                    else
                        prunable = true;
                }
                if (!check && depth <= 7 && st.staticEval[ply] + 100 + 90 * depth <= alpha) prunable = true;
                // Moves that failed after these earlier moves again and again.
                if (depth <= 4 && continuationHistory < -2000 * depth) prunable = true;
                if (depth <= 7 && !seeAtLeast(b, m, -25 * depth * depth)) continue;
            } else if (depth <= 6 && !seeAtLeast(b, m, -90 * depth)) {
                continue;
            }
        }

        // A table move much better than every other move here is searched
        // one ply deeper; when another move also beats beta, the node is cut.
        int singular = 0;
        if (m == ttMove && !root && depth >= 8 && hit && entry.depth >= depth - 3 &&
            (ttBound == BOUND_LOWER || ttBound == BOUND_EXACT) && std::abs(ttScore) < MATE_BOUND &&
            ply < 2 * st.iterationDepth) {
            const int singularBeta = ttScore - 2 * depth;
            const int score = search(st, singularBeta - 1, singularBeta, (depth - 1) / 2, ply, cutNode, m);
            if (st.stopped) return 0;
            if (score < singularBeta) {
                singular = 1;
                // Far below every other move: two plies more, a few times a line.
                if (!pvNode && score < singularBeta - 25 && st.doubleExtensions[ply] < 6) singular = 2;
            } else if (singularBeta >= beta) {
                return singularBeta;
            } else if (ttScore >= beta) {
                // Not alone, and the table says it beats beta anyway: one ply less.
                singular = -1;
            }
        }

        const long long nodesBefore = st.nodes.load(std::memory_order_relaxed);
        if (!makeMove(b, m)) continue;
        prefetchTable(b.key);
        const bool givesCheck = inCheck(b);
        if (prunable && !givesCheck) {
            unmakeMove(b);
            continue;
        }
        legal++;
        if (root && !st.helper) {
            searchStatus.rootMovesBegun.store(legal, std::memory_order_relaxed);
            searchStatus.rootMove.store(m, std::memory_order_relaxed);
        }
        st.playedMove[ply] = m;
        st.playedPiece[ply] = movingPiece;
        st.playedRow[ply] = &st.ordering->continuation[colouredPiece(b.side ^ 1, movingPiece)][moveTo(m)];
        const int extension = singular ? singular : givesCheck ? 1 : 0;
        st.doubleExtensions[ply + 1] = st.doubleExtensions[ply] + (extension >= 2);
        int newDepth = depth - 1 + extension;

        int score;
        if (legal == 1) {
            score = -search(st, -beta, -alpha, newDepth, ply + 1, false);
        } else {
            // Late moves first get a reduced, null-window look.
            int r = 0;
            if (depth >= 3 && legal > 1 + (pvNode ? 1 : 0) && quiet) {
                r = reductionTable[depth < 64 ? depth : 63][legal < 64 ? legal : 63];
                if (!pvNode) r++;
                if (!improving) r++;
                if (cutNode) r++;
                if (givesCheck) r--;
                if (m == picker.killers[0] || m == picker.killers[1] || m == counter) r--;
                r -= history / 10000;
                if (r < 0) r = 0;
                if (r > newDepth - 1) r = newDepth - 1;
                if (r < 0) r = 0;
            } else if (depth >= 3 && legal > 3 && !quiet && picker.stage > STAGE_GOOD_CAPTURES) {
                r = 1;
            }
            score = -search(st, -alpha - 1, -alpha, newDepth - r, ply + 1, true);
            if (score > alpha && r > 0) score = -search(st, -alpha - 1, -alpha, newDepth, ply + 1, !cutNode);
            if (score > alpha && score < beta) score = -search(st, -beta, -alpha, newDepth, ply + 1, false);
        }
        unmakeMove(b);
        if (root) st.rootMoveNodes[m & 4095] += st.nodes.load(std::memory_order_relaxed) - nodesBefore;
        if (st.stopped) return 0;

        if (quiet && quietCount < 64) quietsTried[quietCount++] = m;
        if (!quiet && captureCount < 32) capturesTried[captureCount++] = m;
        if (score > best) {
            best = score;
            if (score > alpha) {
                bestMove = m;
                alpha = score;
                // The line: this move, then the child's line.
                st.pv[ply][0] = m;
                memcpy(&st.pv[ply][1], &st.pv[ply + 1][0], sizeof(SMove) * st.pvLength[ply + 1]);
                st.pvLength[ply] = st.pvLength[ply + 1] + 1;
                if (score >= beta) {
                    if (quiet) {
                        const ContinuationSlots slots = continuationSlots(st, ply);
                        updateQuietStats(*st.ordering, b, threats, m, quietsTried, quietCount - 1, depth, ply,
                                         ply > 0 ? st.playedMove[ply - 1] : NO_MOVE, ply > 0 ? st.playedPiece[ply - 1] : 0,
                                         &slots);
                        updateCaptureStats(*st.ordering, b, NO_MOVE, capturesTried, captureCount, depth);
                    } else {
                        updateCaptureStats(*st.ordering, b, m, capturesTried, captureCount - 1, depth);
                    }
                    break;
                }
            }
        }
    }

    if (legal == 0) {
        if (excluded != NO_MOVE) return alpha;
        if (root && (st.limits.searchMoveCount || st.excludedRootCount)) return -INF;
        return check ? -MATE + ply : 0;
    }

    if (excluded == NO_MOVE && !(root && st.excludedRootCount)) {
        const Bound bound = best >= beta ? BOUND_LOWER : (best > oldAlpha ? BOUND_EXACT : BOUND_UPPER);
        storeTable(b.key, bestMove, scoreToTable(best, ply), check ? 0 : rawEval, depth, bound);
        // The static evaluation learns from the search where a quiet line
        // decided and the bound says on which side of it the truth lies.
        const bool quietBest = bestMove == NO_MOVE || (!isCapture(b, bestMove) && !promoPiece(bestMove));
        if (!check && quietBest && std::abs(best) < TB_WIN_BOUND &&
            !(bound == BOUND_LOWER && best <= st.staticEval[ply]) && !(bound == BOUND_UPPER && best >= st.staticEval[ply]))
            updateCorrection(*st.ordering, b, depth, best, st.staticEval[ply]);
    }
    return best;
}

void fillInfo(SearchState& st, SearchInfo& info, int depth, int score, int bound, int multipv) {
    info.depth = depth;
    info.seldepth = st.seldepth;
    info.score = score;
    info.bound = bound;
    info.nodes = totalNodes(st);
    info.timeMs = elapsedMs(st);
    info.hashfull = tableFullness();
    info.multipv = multipv;
    info.tbHits = totalTbHits(st);
    info.pvLength = st.pvLength[0];
    memcpy(info.pv, st.pv[0], sizeof(SMove) * info.pvLength);
}

// The rest of the line from the table, where the search's own line ends
// early (a cut at the root of a later iteration).
void extendFromTable(Board& b, SearchInfo& info) {
    int made = 0;
    for (int i = 0; i < info.pvLength; i++) {
        if (!isPseudoLegal(b, info.pv[i]) || !makeMove(b, info.pv[i])) {
            info.pvLength = i;
            break;
        }
        made++;
    }
    while (info.pvLength < 2 && made < 2) {
        TTEntry e;
        if (!probeTable(b.key, e) || !isPseudoLegal(b, e.move) || !makeMove(b, e.move)) break;
        info.pv[info.pvLength++] = e.move;
        made++;
    }
    while (made--) unmakeMove(b);
}

// One search at the root within the window around the previous score,
// widened until the score falls inside. On a fail-high the new best move
// goes to `result` (the main thread's), with the reply to ponder on.
int aspirationSearch(SearchState& st, int depth, int previous, bool narrow, SearchResult* result) {
    int delta = 15;
    int alpha = -INF, beta = INF;
    if (narrow) {
        alpha = previous - delta > -INF ? previous - delta : -INF;
        beta = previous + delta < INF ? previous + delta : INF;
    }
    for (;;) {
        const int score = search(st, alpha, beta, depth, 0, false);
        // -INF: every root move is taken by the lines before; no window
        // can change that.
        if (st.stopped || score == -INF) return score;
        if (score <= alpha) {
            beta = (alpha + beta) / 2;
            alpha = score - delta > -INF ? score - delta : -INF;
        } else if (score >= beta) {
            beta = score + delta < INF ? score + delta : INF;
            if (result && st.pvLength[0] > 0) {
                result->best = st.pv[0][0];
                result->ponder = st.pvLength[0] > 1 ? st.pv[0][1] : NO_MOVE;
            }
        } else {
            return score;
        }
        delta += delta / 2;
    }
}

void prepareState(SearchState& st, const Board& board, const SearchLimits& limits, OrderingTables* ordering, bool helper) {
    st.board = board;
    st.limits = limits;
    st.start = SteadyClock::now();
    st.clockStart = st.start;
    st.ponderPending = !helper && pondering.load();
    st.helper = helper;
    st.nodes.store(0);
    st.tbHits.store(0);
    st.tbMen = 0;
    st.stopped = false;
    st.overtaken = false;
    st.iterationDepth = 0;
    st.ordering = ordering;
    st.playedMove[0] = NO_MOVE;
    st.playedRow[0] = nullptr;
    st.doubleExtensions[0] = 0;
    st.excludedRootCount = 0;
    memset(st.rootMoveNodes, 0, sizeof st.rootMoveNodes);
    st.helperDepth.store(0);
    ageOrdering(*ordering);
}

// The deepest iteration the limits allow.
int depthLimit(const SearchLimits& limits) {
    return limits.depth > 0 && limits.depth < MAX_PLY ? limits.depth : MAX_PLY - 1;
}

// A helper thread: iterative deepening of its own on the shared table,
// skipping some depths so that the threads spread over several, until the
// main thread is done.
void helperSearch(SearchState* st, int index) {
    static const int skipSize[] = {1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4};
    static const int skipPhase[] = {0, 1, 0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 6, 7};
    const int k = index % 20;
    const int maxDepth = depthLimit(st->limits);
    int previous = 0;
    for (int depth = 1; depth <= maxDepth && !st->stopped; depth++) {
        // The last depth is never skipped: a helper with nothing left to
        // search would leave its core idle through the longest iteration.
        if (depth > 1 && depth < maxDepth && ((depth + skipPhase[k]) / skipSize[k]) % 2) continue;
        st->seldepth = 0;
        st->iterationDepth = depth;
        st->helperDepth.store(depth, std::memory_order_relaxed);
        const int score = aspirationSearch(*st, depth, previous, depth >= 5, nullptr);
        if (st->stopped || score == -INF) break;
        previous = score;
        publishIteration(*st, depth, score);
    }
}

// True when a helper is searching this depth and none has finished it.
bool helperOnDepth(int depth) {
    if (finished.depth.load(std::memory_order_relaxed) >= depth) return false;
    for (int i = 0; i < helpersRunning; i++)
        if (helperStates[i]->helperDepth.load(std::memory_order_relaxed) == depth) return true;
    return false;
}

// The line of the deepest iteration a helper finished, as the main thread's.
int takeFinished(SearchState& st, SearchInfo& info, int line) {
    std::lock_guard<std::mutex> guard(finished.lock);
    const int depth = finished.depth.load(std::memory_order_relaxed);
    fillInfo(st, info, depth, finished.score, 0, line);
    info.seldepth = finished.seldepth;
    info.pvLength = finished.pvLength;
    memcpy(info.pv, finished.pv, sizeof(SMove) * finished.pvLength);
    return depth;
}

// What the main thread knows from the iterations finished so far, its own
// or a helper's.
struct Progress {
    SearchResult* result = nullptr;
    SearchInfo info;
    Board root;                  // the position searched, for completing lines
    SMove lastBest = NO_MOVE;    // the best move after the iteration before
    SMove bestBefore = NO_MOVE;  // the best move when this iteration began
    int stable = 0;              // iterations in a row with that best move
    int previous = 0;            // the score of the last one
    bool tablebase = false;      // the root is in the endgame tables:
    int tablebaseScore = 0;      // their result is the score shown, unless a mate is found
};

// A finished iteration's line (in `p.info`) becomes the result and is
// reported. A line of a depth that the main thread skipped does not undo a
// new best move that its deeper, unfinished depth has found already.
void recordIteration(SearchState& st, Progress& p, int depth, int score, int line) {
    extendFromTable(p.root, p.info);
    // The score shown; the search goes on from its own.
    const int shown = p.tablebase && std::abs(score) < MATE_BOUND ? p.tablebaseScore : score;
    p.info.score = shown;
    if (line == 1) {
        SearchResult& result = *p.result;
        p.previous = score;
        if (depth >= st.iterationDepth || result.best == p.bestBefore) {
            if (p.info.pvLength > 0) result.best = p.info.pv[0];
            result.ponder = p.info.pvLength > 1 ? p.info.pv[1] : NO_MOVE;
        }
        result.score = shown;
        result.depth = depth;
    }
    if (st.limits.onIteration) st.limits.onIteration(p.info, st.limits.context);
}

// After an iteration: true when no new one should begin.
bool iterationsDone(SearchState& st, Progress& p, int depth) {
    const SearchLimits& limits = st.limits;
    const int mate = mateInMoves(p.previous);
    if (limits.mateIn > 0 && mate > 0 && mate <= limits.mateIn) return true;
    // A mate seen well within the depth searched will not change.
    if (mate != 0 && depth >= 2 * std::abs(mate) + 6 && !limits.infinite) return true;
    // The soft budget: no new iteration once most of it is spent; a best
    // move that keeps changing earns more time.
    if (p.result->best == p.lastBest)
        p.stable++;
    else
        p.stable = 0;
    p.lastBest = p.result->best;
    if (limits.softMs > 0) {
        double scale = p.stable >= 3 ? 0.6 : p.stable == 0 ? 1.4 : 1.0;
        // A best move that takes most of the nodes is clear: less time;
        // one that shares them with others, more.
        const long long nodes = st.nodes.load(std::memory_order_relaxed);
        if (nodes > 0 && depth >= 6 && p.result->best != NO_MOVE)
            scale *= 1.5 - (double)st.rootMoveNodes[p.result->best & 4095] / nodes;
        if (budgetSpentMs(st) >= limits.softMs * scale) return true;
    }
    return false;
}

// A helper finished a depth that the main thread skipped: it ends an
// iteration as one of the main thread's own would, and may end the search.
void takeSkippedDepth(SearchState& st) {
    Progress& p = *st.progress;
    if (finished.depth.load(std::memory_order_relaxed) <= p.result->depth) return;
    const int depth = takeFinished(st, p.info, 1);
    if (depth >= st.iterationDepth) {
        // Finished the main thread's own depth meanwhile: taken over whole.
        st.stopped = st.overtaken = true;
        return;
    }
    recordIteration(st, p, depth, p.info.score, 1);
    if (iterationsDone(st, p, depth)) st.stopped = true;
}

SearchState* newState() {
    static SearchState state;
    return &state;
}

}  // namespace

void initStrong() {
    static bool done = false;
    if (done) return;
    done = true;
    initStrongTables();
    setDefaultWeights();
    if (!nnue::currentNet) nnue::useBuiltInNet();
    for (int d = 0; d < 64; d++)
        for (int m = 0; m < 64; m++)
            reductionTable[d][m] = d == 0 || m == 0 ? 0 : (int)(0.5 + std::log(d) * std::log(m) / 2.5);
    if (tableMegabytes() == 0) resizeTable(TT_DEFAULT_MB);
}

void clearSearchMemory() {
    clearTable();
    clearOrdering(sharedOrdering);
    for (auto& t : helperOrdering) clearOrdering(*t);
}

int mateInMoves(int score) {
    if (score >= MATE_BOUND) return (MATE - score + 1) / 2;
    if (score <= -MATE_BOUND) return -((MATE + score) / 2);
    return 0;
}

// The root in the endgame tables: only the moves of the best rank are
// searched (they win within the fifty-move rule where the position can be
// won, and do not lose a position that holds), and the tables' result is the
// score shown. Probes below the root are left off once the distances ranked
// the moves, or when the best is no win.
struct TablebaseRoot {
    bool inTables = false;
    int score = 0;
    int probes = 0;
    int menBelow = 0;  // the most men probed below the root; 0 for none
};

TablebaseRoot tablebaseRoot(const Board& board, SearchLimits& limits) {
    TablebaseRoot t;
    const int maxMen = std::min(syzygy::syzygyMaxPieces(), tablebaseSettings.probeLimit);
    if (maxMen <= 0) return t;
    t.menBelow = maxMen;
    if (board.castle || popCount(board.all) > maxMen) return t;
    static Board b;  // large; searches run one at a time
    b = board;
    MoveArray list;
    generateAll(b, list);
    static syzygy::RootMove moves[MAX_MOVES];
    int count = 0;
    for (int i = 0; i < list.count; i++) {
        const SMove m = list.moves[i];
        if (limits.searchMoveCount &&
            std::find(limits.searchMoves, limits.searchMoves + limits.searchMoveCount, m) ==
                limits.searchMoves + limits.searchMoveCount)
            continue;
        if (!makeMove(b, m)) continue;
        unmakeMove(b);
        moves[count++] = {m, 0, 0, 0};
    }
    if (count == 0) return t;
    const bool byDistance = syzygy::rankRootMoves(b, tablebaseSettings.rule50, moves, count);
    const int ranked = byDistance ? count : syzygy::rankRootMovesWdl(b, tablebaseSettings.rule50, moves, count);
    if (ranked == 0) return t;
    int best = 0;
    for (int i = 1; i < count; i++)
        if (moves[i].rank > moves[best].rank) best = i;
    // Some moves lead into tables that are not here: only a win among the
    // others settles the root.
    if (ranked < count && moves[best].wdl < 2) return t;
    limits.searchMoveCount = 0;
    for (int i = 0; i < count; i++)
        if (moves[i].rank == moves[best].rank) limits.searchMoves[limits.searchMoveCount++] = moves[i].move;
    const int drawn = tablebaseSettings.rule50 ? 1 : 0;
    const int wdl = moves[best].wdl;
    t.inTables = true;
    t.probes = count;
    // A win the fifty-move rule spoils shows just above a draw, a loss it
    // saves just below.
    t.score = wdl > drawn ? TB_WIN - 1 : wdl < -drawn ? -TB_WIN + 1 : wdl;
    if (byDistance || wdl <= drawn) t.menBelow = 0;
    return t;
}

SearchResult searchPosition(const Board& board, const SearchLimits& givenLimits) {
    if (givenLimits.elo > 0) return searchAtLevel(board, givenLimits);
    initStrong();
    SearchLimits limits = givenLimits;
    const TablebaseRoot tables = tablebaseRoot(board, limits);
    SearchState& st = *newState();
    prepareState(st, board, limits, &sharedOrdering, false);
    st.tbMen = tables.menBelow;
    st.tbHits.store(tables.probes);
    stopRequested.store(false);
    helpersStop.store(false);
    newSearchGeneration();
    searchStatus.depth.store(0);
    searchStatus.rootMovesBegun.store(0);
    searchStatus.rootMove.store(NO_MOVE);
    searchStatus.nodes.store(0);

    SearchResult result;
    // The first legal move, so that a stop before the first iteration ends
    // still has a move to play.
    {
        MoveArray list;
        generateAll(st.board, list);
        for (int i = 0; i < list.count && result.best == NO_MOVE; i++) {
            const SMove m = list.moves[i];
            if (limits.searchMoveCount) {
                bool allowed = false;
                for (int k = 0; k < limits.searchMoveCount; k++)
                    if (limits.searchMoves[k] == m) allowed = true;
                if (!allowed) continue;
            }
            if (makeMove(st.board, m)) {
                unmakeMove(st.board);
                result.best = m;
            }
        }
    }
    if (result.best == NO_MOVE) return result;

    // Helper threads search the same position and share what they find
    // through the table; they hear of no clock and print nothing.
    const int helpers = limits.threads > 1 ? (limits.threads < MAX_THREADS ? limits.threads : MAX_THREADS) - 1 : 0;
    std::vector<std::thread> threads;
    if (helpers > 0) {
        SearchLimits helperLimits = limits;
        helperLimits.softMs = helperLimits.hardMs = 0;
        helperLimits.nodes = 0;
        helperLimits.mateIn = 0;
        helperLimits.stopOnInput = false;
        helperLimits.multiPV = 1;
        helperLimits.onIteration = nullptr;
        while ((int)helperStates.size() < helpers) {
            helperStates.push_back(std::make_unique<SearchState>());
            helperOrdering.push_back(std::make_unique<OrderingTables>());
            clearOrdering(*helperOrdering.back());
        }
        for (int i = 0; i < helpers; i++) {
            prepareState(*helperStates[i], board, helperLimits, helperOrdering[i].get(), true);
            helperStates[i]->tbMen = tables.menBelow;
        }
        finished.depth.store(0);
        // A thread the system will not give is searched without.
        for (int i = 0; i < helpers; i++) {
            try {
                threads.emplace_back(helperSearch, helperStates[i].get(), i + 1);
            } catch (const std::system_error&) {
                break;
            }
        }
        helpersRunning = (int)threads.size();
    }

    const int maxDepth = depthLimit(limits);
    Progress progress;
    progress.result = &result;
    progress.tablebase = tables.inTables;
    progress.tablebaseScore = tables.score;
    progress.root = board;
    progress.lastBest = result.best;
    SearchInfo& info = progress.info;
    st.progress = &progress;
    for (int depth = 1; depth <= maxDepth; depth++) {
        // A depth a helper is already searching is left to it: the main
        // thread goes one deeper, on the entries the helper leaves ahead
        // of it, instead of searching the same tree a step behind.
        if (helpersRunning && limits.multiPV <= 1 && depth > 4 && depth < maxDepth && helperOnDepth(depth)) depth++;
        st.excludedRootCount = 0;
        const int lines = limits.multiPV > 1 ? limits.multiPV : 1;
        st.iterationDepth = depth;
        searchStatus.depth.store(depth, std::memory_order_relaxed);
        progress.bestBefore = result.best;
        for (int line = 1; line <= lines; line++) {
            st.seldepth = 0;
            int score = aspirationSearch(st, depth, progress.previous, depth >= 5 && line == 1, &result);
            if (st.overtaken) {
                // A helper finished this depth (or a deeper one) first: its
                // line is this iteration's.
                st.stopped = st.overtaken = false;
                depth = takeFinished(st, info, line);
                score = info.score;
            } else {
                if (st.stopped) break;
                if (score == -INF) break;  // no move left for another line
                fillInfo(st, info, depth, score, 0, line);
            }
            recordIteration(st, progress, depth, score, line);
            if (info.pvLength > 0 && st.excludedRootCount < 256) st.excludedRoot[st.excludedRootCount++] = info.pv[0];
        }
        if (st.stopped || iterationsDone(st, progress, depth)) break;
    }
    // Stopped in a depth that the main thread skipped to, just as a helper
    // finished the one before: that line is the search's last word.
    if (helpersRunning && limits.multiPV <= 1 && st.stopped &&
        finished.depth.load(std::memory_order_relaxed) > result.depth) {
        const int depth = takeFinished(st, info, 1);
        if (info.pvLength > 0) recordIteration(st, progress, depth, info.score, 1);
    }
    st.progress = nullptr;
    helpersStop.store(true);
    for (std::thread& t : threads) t.join();
    result.nodes = totalNodes(st);
    result.tbHits = totalTbHits(st);
    searchStatus.nodes.store(result.nodes);
    helpersRunning = 0;
    result.timeMs = elapsedMs(st);
    return result;
}

}  // namespace korvel::strong
