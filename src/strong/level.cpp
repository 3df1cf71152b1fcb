// Playing levels: a shallow, narrow search of the best few moves, one of
// them picked by a noise that grows as the level drops.
#include "strong/level.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

#include "strong/movegen.h"

namespace korvel::strong {

namespace {

constexpr int MAX_LINES = 8;

std::mt19937_64 levelRandom((uint64_t)std::chrono::steady_clock::now().time_since_epoch().count());

// The lines of one iteration, best first.
struct Lines {
    int depth = 0;
    int count = 0;
    SMove move[MAX_LINES];
    int score[MAX_LINES];
};

// Gathers each iteration's lines and passes on what the caller asked to see.
struct Gatherer {
    Lines current, complete;
    int wanted = 0;  // lines a finished iteration has
    const SearchLimits* caller = nullptr;
};

void gather(const SearchInfo& info, void* context) {
    Gatherer& g = *static_cast<Gatherer*>(context);
    if (info.multipv == 1) {
        if (g.current.count >= g.wanted) g.complete = g.current;
        g.current = Lines{};
        g.current.depth = info.depth;
    }
    if (info.pvLength > 0 && g.current.count < MAX_LINES) {
        g.current.move[g.current.count] = info.pv[0];
        g.current.score[g.current.count] = info.score;
        g.current.count++;
    }
    const SearchLimits& caller = *g.caller;
    if (caller.onIteration && info.multipv <= std::max(1, caller.multiPV)) caller.onIteration(info, caller.context);
}

// The legal moves, and the one that mates at once if there is one.
int legalMoves(const Board& board, SMove* moves, SMove& mateInOne) {
    Board b = board;
    MoveArray list;
    generateAll(b, list);
    int n = 0;
    mateInOne = NO_MOVE;
    for (int i = 0; i < list.count; i++) {
        if (!makeMove(b, list.moves[i])) continue;
        if (mateInOne == NO_MOVE && inCheck(b) && !hasLegalMove(b)) mateInOne = list.moves[i];
        unmakeMove(b);
        moves[n++] = list.moves[i];
    }
    return n;
}

bool allowedAtRoot(const SearchLimits& limits, SMove m) {
    if (limits.searchMoveCount == 0) return true;
    return std::find(limits.searchMoves, limits.searchMoves + limits.searchMoveCount, m) !=
           limits.searchMoves + limits.searchMoveCount;
}

}  // namespace

// The scale's points, 200 apart from LEVEL_ELO_MIN; a level between two
// points takes the values between theirs. Each point scores about three
// games in four against the one below it in self-play: below 1700 the
// oversights fade while the depth grows slowly, above it each point
// searches a ply deeper with less noise, and the top points deeper still
// with fewer lines.
struct ScalePoint {
    int depth, lines, spreadCp, oversightPermille;
};
constexpr ScalePoint SCALE[] = {
    {2, 4, 175, 190},  // 500
    {3, 4, 150, 120},  // 700
    {4, 4, 132, 90},   // 900
    {4, 4, 120, 40},   // 1100
    {4, 4, 100, 0},    // 1300
    {5, 4, 80, 0},     // 1500
    {6, 4, 65, 0},     // 1700
    {7, 4, 50, 0},     // 1900
    {8, 4, 35, 0},     // 2100
    {9, 4, 28, 0},     // 2300
    {10, 4, 15, 0},    // 2500
    {12, 2, 6, 0},     // 2700
    {15, 1, 0, 0},     // 2900: its best move, no noise
};
constexpr int SCALE_STEP = 200;
static_assert(LEVEL_ELO_MIN + SCALE_STEP * (int(sizeof SCALE / sizeof SCALE[0]) - 1) == LEVEL_ELO_MAX);

LevelPlan levelPlan(int elo) {
    elo = std::clamp(elo, LEVEL_ELO_MIN, LEVEL_ELO_MAX);
    const int i = std::min((elo - LEVEL_ELO_MIN) / SCALE_STEP, int(sizeof SCALE / sizeof SCALE[0]) - 2);
    const double f = double(elo - LEVEL_ELO_MIN - i * SCALE_STEP) / SCALE_STEP;  // 0..1
    auto between = [f](int a, int b) { return (int)std::lround(a + (b - a) * f); };
    const ScalePoint &a = SCALE[i], &b = SCALE[i + 1];
    LevelPlan p;
    p.depth = between(a.depth, b.depth);
    // A ceiling for the deeper levels' time, seldom reached.
    p.nodes = (long long)std::lround(1000 * std::pow(2.0, double(elo - LEVEL_ELO_MIN) / SCALE_STEP));
    p.lines = between(a.lines, b.lines);
    p.spreadCp = between(a.spreadCp, b.spreadCp);
    p.oversightPermille = between(a.oversightPermille, b.oversightPermille);
    return p;
}

int eloOfSkill(int skill) {
    if (skill >= SKILL_MAX) return 0;
    return LEVEL_ELO_MIN + std::max(0, skill) * (LEVEL_ELO_MAX - LEVEL_ELO_MIN) / SKILL_MAX;
}

void seedLevels(uint64_t seed) { levelRandom.seed(seed); }

SearchResult searchAtLevel(const Board& board, const SearchLimits& limits) {
    const LevelPlan plan = levelPlan(limits.elo);
    SMove legal[MAX_MOVES], mateInOne;
    const int all = legalMoves(board, legal, mateInOne);
    int count = 0;
    for (int i = 0; i < all; i++)
        if (allowedAtRoot(limits, legal[i])) legal[count++] = legal[i];

    SearchLimits own = limits;
    own.elo = 0;
    own.threads = 1;
    own.depth = limits.depth > 0 ? std::min(limits.depth, plan.depth) : plan.depth;
    own.nodes = limits.nodes > 0 ? std::min(limits.nodes, plan.nodes) : plan.nodes;
    own.multiPV = std::min(std::max(limits.multiPV, plan.lines), MAX_LINES);
    Gatherer g;
    g.wanted = std::min(own.multiPV, count);
    g.caller = &limits;
    own.onIteration = gather;
    own.context = &g;
    SearchResult result = searchPosition(board, own);
    if (count <= 1 || result.best == NO_MOVE) return result;
    if (mateInOne != NO_MOVE && allowedAtRoot(limits, mateInOne)) {
        result.best = mateInOne;
        result.ponder = NO_MOVE;
        return result;
    }

    const Lines& lines = g.current.count >= g.wanted || g.complete.count == 0 ? g.current : g.complete;
    SMove chosen = result.best;
    std::uniform_int_distribution<int> permille(0, 999);
    if (permille(levelRandom) < plan.oversightPermille) {
        // An oversight: a move played without a look at the board.
        chosen = legal[std::uniform_int_distribution<int>(0, count - 1)(levelRandom)];
    } else if (lines.count > 1 && plan.spreadCp > 0) {
        // A worse move is the less likely the more it loses.
        double weight[MAX_LINES], total = 0;
        for (int i = 0; i < lines.count; i++) {
            const double loss = std::min(lines.score[0] - lines.score[i], 20 * plan.spreadCp);
            total += weight[i] = std::exp(-loss / plan.spreadCp);
        }
        double r = std::uniform_real_distribution<double>(0, total)(levelRandom);
        int pick = 0;
        while (pick < lines.count - 1 && r >= weight[pick]) r -= weight[pick++];
        chosen = lines.move[pick];
        result.score = lines.score[pick];
    }
    if (chosen != result.best) {
        result.best = chosen;
        result.ponder = NO_MOVE;
    }
    return result;
}

}  // namespace korvel::strong
