// The strong engine as the front ends see it: set the limits, search the
// game's position, hear of each finished iteration, get the move.
#pragma once
#include <atomic>
#include <cstdint>

#include "strong/board.h"

namespace korvel::strong {

constexpr int MAX_PLY = 128;
constexpr int MATE = 32000;
constexpr int MATE_BOUND = MATE - MAX_PLY;  // scores beyond are mates
constexpr int INF = 32500;
// A win the endgame tables prove, less the plies to the position probed:
// above every evaluation, below every mate.
constexpr int TB_WIN = 20000;
constexpr int TB_WIN_BOUND = TB_WIN - MAX_PLY;
constexpr int MAX_THREADS = 256;

struct SearchInfo {
    int depth, seldepth;
    int score;        // centipawns from the side to move, or MATE - plies
    int bound;        // 0 exact, 1 upper (failed low), 2 lower (failed high)
    long long nodes;
    int timeMs;
    int hashfull;     // per mille
    int multipv;      // 1 = best line
    long long tbHits;  // positions found in the endgame tables
    SMove pv[MAX_PLY];
    int pvLength;
};

struct SearchLimits {
    int softMs = 0;      // no new iteration after this (0: none)
    int hardMs = 0;      // stop inside the search (0: none)
    int depth = 0;       // last iteration (0: MAX_PLY - 1)
    long long nodes = 0; // stop after about this many (0: none)
    int mateIn = 0;      // stop once a mate in this many moves is found
    bool stopOnInput = false;  // stop once a line waits on standard input
    bool infinite = false;     // analysis: go on even after a mate is found
    int multiPV = 1;
    // A playing level (strong/level.h): 0 plays at full strength.
    int elo = 0;
    // Threads searching together (lazy SMP); the first decides the move,
    // the others fill the shared table. Only 1 repeats node for node.
    int threads = 1;
    SMove searchMoves[256];
    int searchMoveCount = 0;  // 0: every move
    // Called after each finished iteration (and each line of it when
    // multiPV > 1), in the searching thread.
    void (*onIteration)(const SearchInfo&, void* context) = nullptr;
    void* context = nullptr;
};

struct SearchResult {
    SMove best = NO_MOVE, ponder = NO_MOVE;
    int score = 0;
    int depth = 0;
    long long nodes = 0;
    int timeMs = 0;
    long long tbHits = 0;
};

// How the search uses the endgame tables (syzygy/syzygy.h) when some are
// loaded. Below the root it probes positions that a capture or a pawn move
// has just made (the tables assume a fresh fifty-move count) with at most
// probeLimit men, at probeDepth or deeper when exactly that many; at the
// root it keeps only the moves that hold the tables' result.
struct TablebaseSettings {
    int probeDepth = 1;  // SyzygyProbeDepth
    int probeLimit = 7;  // SyzygyProbeLimit
    bool rule50 = true;  // Syzygy50MoveRule: a win the fifty-move rule spoils is a draw
};
extern TablebaseSettings tablebaseSettings;

// Tables, weights and the transposition table (default size) on first use.
void initStrong();
// Searches the position of `board` (history included) within the limits.
SearchResult searchPosition(const Board& board, const SearchLimits& limits);
// Asks a running search to stop (from any thread); cleared by the next search.
extern std::atomic<bool> stopRequested;
// While true, a search runs without its clock: softMs and hardMs wait. The
// caller sets it before the search starts (thinking on the opponent's time)
// and clears it from any thread when the expected move is played; the
// budgets then count from that moment.
extern std::atomic<bool> pondering;
// What the running search is on, for a status line asked for meanwhile:
// written by the main search thread, read from any thread.
struct SearchStatus {
    std::atomic<int> depth{0};          // the iteration being searched
    std::atomic<int> rootMovesBegun{0};  // root moves begun in its current pass
    std::atomic<SMove> rootMove{NO_MOVE};  // the one searched now
    std::atomic<long long> nodes{0};    // nodes so far, every few thousand
};
extern SearchStatus searchStatus;
// Forgets everything learnt: the table, the move-ordering history (a new game).
void clearSearchMemory();

// Score for thinking output: mate in N moves (N > 0) or mated in N (N < 0),
// 0 when the score is no mate.
int mateInMoves(int score);

}  // namespace korvel::strong
