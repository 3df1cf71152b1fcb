// The annotation: every position of the game searched by the strong
// engine, each move judged by the winning chances it gave away.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "position/position.h"
#include "review/review.h"
#include "strong/movegen.h"
#include "strong/strong.h"

namespace korvel::review {

namespace {

// A score is a mate from the bound outward in either direction, so mates for and against both
// count.
bool isMate(int score) { return score >= strong::MATE_BOUND || score <= -strong::MATE_BOUND; }

int capped(int score) { return score > CP_CAP ? CP_CAP : score < -CP_CAP ? -CP_CAP : score; }

// The last finished iteration's line.
struct LineContext {
    strong::SMove pv[strong::MAX_PLY];
    int length = 0;
};

// The search calls this through onIteration with searchOne's LineContext as context. Each call
// overwrites the line before it, so the deepest finished one is left at the end. Lines other than
// the first are ignored.
void keepLine(const strong::SearchInfo& info, void* context) {
    if (info.multipv != 1) return;
    LineContext& line = *static_cast<LineContext*>(context);
    line.length = info.pvLength;
    memcpy(line.pv, info.pv, sizeof(strong::SMove) * (size_t)info.pvLength);
}

// What a search says of one position, from the side to move.
struct Verdict {
    int score = 0;
    bool mated = false;
    strong::SMove best = strong::NO_MOVE;
    std::vector<strong::SMove> line;
};

Verdict searchOne(strong::Board& b, const Budget& budget) {
    Verdict v;
    // Without a legal move there is nothing to search: check makes it mate, scored -MATE for the
    // side to move, and otherwise it is stalemate, scored 0. best stays NO_MOVE and the line
    // empty.
    if (!strong::hasLegalMove(b)) {
        v.mated = strong::inCheck(b);
        v.score = v.mated ? -strong::MATE : 0;
        return v;
    }
    // The search adds a key for each ply of its line.
    constexpr int KEPT = strong::MAX_KEYS - strong::MAX_PLY - 1;
    // Drops the oldest keys and moves the newest KEPT to the front; the two ranges can overlap,
    // hence memmove.
    if (b.keyCount > KEPT) {
        memmove(b.keys, b.keys + (b.keyCount - KEPT), sizeof b.keys[0] * KEPT);
        b.keyCount = KEPT;
    }
    static strong::SearchLimits limits;
    // The object is static and outlives the call, so it is reset before the budget is filled in.
    limits = strong::SearchLimits{};
    limits.nodes = budget.nodes;
    limits.softMs = limits.hardMs = budget.timeMs;
    limits.threads = budget.threads;
    static LineContext line;
    // Also static: without this the previous position's line could pass for this one's.
    line.length = 0;
    limits.onIteration = keepLine;
    limits.context = &line;
    const strong::SearchResult r = strong::searchPosition(b, limits);
    v.score = r.score;
    v.best = r.best;
    // The kept line is used only if it starts with the move the search settled on; otherwise that
    // move alone is the line.
    if (line.length > 0 && line.pv[0] == r.best) {
        for (int i = 0; i < line.length && i < BEST_LINE_PLIES; i++) v.line.push_back(line.pv[i]);
    } else if (r.best != strong::NO_MOVE) {
        v.line.push_back(r.best);
    }
    return v;
}

}  // namespace

// A logistic curve through 0 at an even score: 100 centipawns give about 18.2. The cap holds
// scores short of mate within about 95.1 either way, so only mates reach 100.
double winningChances(int score) {
    if (score >= strong::MATE_BOUND) return 100.0;
    if (score <= -strong::MATE_BOUND) return -100.0;
    return 100.0 * (2.0 / (1.0 + std::exp(-0.00368208 * capped(score))) - 1.0);
}

Mark markFor(double chancesLost) {
    // Tested from the largest loss down, each bound included: 25 is below 30 but reaches 20, a
    // MISTAKE.
    if (chancesLost >= BLUNDER_LOSS) return BLUNDER;
    if (chancesLost >= MISTAKE_LOSS) return MISTAKE;
    if (chancesLost >= INACCURACY_LOSS) return INACCURACY;
    return NO_MARK;
}

const char* markText(Mark mark) {
    switch (mark) {
        case INACCURACY: return "?!";
        case MISTAKE: return "?";
        case BLUNDER: return "??";
        default: return "";
    }
}

std::string evalText(int whiteScore) {
    char text[32];
    if (isMate(whiteScore)) {
        // Mate in N moves for the side the score favours: "#N" for White,
        // "#-N" for Black.
        const int plies = strong::MATE - (whiteScore < 0 ? -whiteScore : whiteScore);
        snprintf(text, sizeof text, "#%s%d", whiteScore < 0 ? "-" : "", (plies + 1) / 2);
    } else {
        // The sign is written apart because integer division would lose it: -34 / 100 is 0, yet
        // the text must be "-0.34".
        const int a = whiteScore < 0 ? -whiteScore : whiteScore;
        snprintf(text, sizeof text, "%s%d.%02d", whiteScore < 0 ? "-" : "", a / 100, a % 100);
    }
    return text;
}

void judgeMove(PlyReview& p, bool whiteMoved, bool playedBest) {
    const int best = whiteMoved ? p.best : -p.best;
    const int after = whiteMoved ? p.after : -p.after;
    // The scores come from two separate searches, which can disagree about the same move; the
    // engine's own choice is therefore charged nothing.
    if (playedBest) {
        p.mark = NO_MARK;
        p.cpLoss = 0;
        return;
    }
    // Capping both scores makes a slip from 1500 to 1200 cost nothing. A mate let go for 1200
    // costs about 4.9 in chances, too little for a mark.
    const int loss = capped(best) - capped(after);
    p.cpLoss = loss > 0 ? loss : 0;
    p.mark = markFor(winningChances(best) - winningChances(after));
    // The tables are exact: a result thrown away is a blunder, one kept is
    // no fault, whatever the searches guessed.
    if (p.table != TB_UNKNOWN) p.mark = p.table == TB_KEPT ? NO_MARK : BLUNDER;
}

GameReview reviewGame(const Game& game, const Budget& budget, PlyHook hook, void* context) {
    GameReview review;
    strong::initStrong();
    strong::clearSearchMemory();
    static strong::Board b;
    if (!setUpStart(b, game)) return review;
    const int plies = (int)game.moves.size();
    std::vector<Verdict> verdicts;
    std::vector<int> sides;
    std::vector<TableVerdict> tables;
    // Runs once more than there are moves, since verdict i + 1 is the score after move i as well
    // as the one before the next move.
    for (int i = 0; i <= plies; i++) {
        if (hook) hook(i, plies, context);
        sides.push_back(b.side);
        verdicts.push_back(searchOne(b, budget));
        if (i == plies) break;
        // Must come before makeMove, as the played move has to be legal in b.
        tables.push_back(tableVerdict(b, game.moves[i]));
        strong::makeMove(b, game.moves[i]);
        // Only the positions since the last capture or pawn move can repeat.
        if (b.halfmove == 0) b.keyCount = b.undoCount = 0;
        // The game's moves are not taken back here, so their undo records can go; the keys stay,
        // since repetitions still need them.
        if (b.undoCount >= strong::MAX_KEYS - strong::MAX_PLY - 2) b.undoCount = 0;
    }
    for (int i = 0; i < plies; i++) {
        const bool white = sides[i] == WHITE;
        PlyReview p;
        const Verdict &before = verdicts[i], &next = verdicts[i + 1];
        // Verdicts are from the side to move, PlyReview scores are White's: +50 with Black to move
        // is stored as -50.
        p.best = white ? before.score : -before.score;
        p.after = sides[i + 1] == WHITE ? next.score : -next.score;
        p.mated = next.mated;
        p.bestMove = before.best;
        p.bestLine = before.line;
        p.table = tables[i];
        judgeMove(p, white, game.moves[i] == before.best);
        PlayerSummary& s = white ? review.white : review.black;
        s.moves++;
        s.cpLoss += p.cpLoss;
        if (p.mark == INACCURACY) s.inaccuracies++;
        if (p.mark == MISTAKE) s.mistakes++;
        if (p.mark == BLUNDER) s.blunders++;
        review.plies.push_back(p);
    }
    return review;
}

}  // namespace korvel::review
