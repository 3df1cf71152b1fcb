// Probing a position. The tables hold no positions with an en passant
// right, and for a position where a capture (or, in DTZ, a pawn move)
// is at least as good as the best, they may hold any value that packs
// well. So the captures are tried first, each probed in its smaller table
// (with its own captures), and the best of them is weighed against the
// table's value. DTZ tables keep one side to move: for the other, every
// move is tried once.
#include <algorithm>

#include "position/position.h"
#include "strong/movegen.h"
#include "syzygy/internal.h"
#include "syzygy/syzygy.h"

namespace korvel::syzygy {

using namespace strong;

namespace {

enum class Status { OK, FAIL, ZEROING_BEST };

std::string materialName(const Board& b) {
    std::string name;
    for (int colour : {WHITE, BLACK}) {
        if (!name.empty()) name += 'v';
        for (int p = KING; p >= PAWN; p--)
            for (int i = popCount(b.pieces[colour][p]); i > 0; i--) name += " PNBRQK"[p];
    }
    return name;
}

// The table's own value for the board (no captures looked at).
int tableWdl(const Board& b, Status& status) {
    if (popCount(b.all) == 2) return 0;
    Material* m = findMaterial(boardCode(b));
    if (!m) {
        reportProblem("tablebase missing: " + materialName(b) + ".rtbw");
        status = Status::FAIL;
        return 0;
    }
    int value = 0;
    if (probeTable(b, *m, false, 0, value) != Answer::OK) status = Status::FAIL;
    return value;
}

bool isZeroing(const Board& b, SMove m) { return isCapture(b, m) || b.piece[moveFrom(m)] == PAWN; }

// The position's value: the best capture (with zeroing, the best pawn
// move too) against the table's. ZEROING_BEST: a zeroing move is at least
// as good as any, or every move is a zeroing one (the DTZ table cannot be
// trusted then).
int searchWdl(Board& b, bool zeroingMoves, Status& status) {
    MoveArray list;
    generateAll(b, list);
    int best = -3, tried = 0;
    bool otherLegal = false;
    for (int i = 0; i < list.count; i++) {
        const SMove m = list.moves[i];
        const bool take = zeroingMoves ? isZeroing(b, m) : isCapture(b, m);
        if (!take) continue;
        if (!makeMove(b, m)) continue;
        tried++;
        const int v = -searchWdl(b, false, status);
        unmakeMove(b);
        if (status == Status::FAIL) return 0;
        if (v > best) {
            best = v;
            if (v == 2) {
                status = Status::ZEROING_BEST;
                return 2;
            }
        }
    }
    // Every legal move tried: no need of the table.
    if (tried > 0)
        for (int i = 0; i < list.count && !otherLegal; i++) {
            const SMove m = list.moves[i];
            if ((zeroingMoves ? isZeroing(b, m) : isCapture(b, m)) || !makeMove(b, m)) continue;
            unmakeMove(b);
            otherLegal = true;
        }
    const bool allTried = tried > 0 && !otherLegal;
    int value = best;
    if (!allTried) {
        value = tableWdl(b, status);
        if (status == Status::FAIL) return 0;
    }
    if (best >= value) {
        status = best > 0 || allTried ? Status::ZEROING_BEST : Status::OK;
        return best;
    }
    status = Status::OK;
    return value;
}

int dtzBeforeZeroing(int wdl) {
    static const int dtz[5] = {-1, -101, 0, 101, 1};
    return dtz[wdl + 2];
}

int sign(int v) { return (v > 0) - (v < 0); }

bool roomToProbe(const Board& b) { return b.keyCount + 2 * MAX_MEN + 4 < MAX_KEYS && b.undoCount + 2 * MAX_MEN + 4 < MAX_KEYS; }

int dtzOf(Board& b, Status& status);

// The DTZ of the side the table does not keep: the best move's, one ply on.
int dtzByMoves(Board& b, int wdl, Status& status) {
    MoveArray list;
    generateAll(b, list);
    int best = 0xffff;
    for (int i = 0; i < list.count; i++) {
        const SMove m = list.moves[i];
        const bool zeroing = isZeroing(b, m);
        if (!makeMove(b, m)) continue;
        int v;
        if (zeroing) {
            v = -dtzBeforeZeroing(searchWdl(b, false, status));
        } else {
            v = -dtzOf(b, status);
            // A mate: the mated side's DTZ is -1.
            if (v == 1 && inCheck(b) && !hasLegalMove(b)) best = 1;
            v += sign(v);
        }
        unmakeMove(b);
        if (status == Status::FAIL) return 0;
        if (v < best && sign(v) == sign(wdl)) best = v;
    }
    return best == 0xffff ? -1 : best;
}

int dtzOf(Board& b, Status& status) {
    status = Status::OK;
    const int wdl = searchWdl(b, true, status);
    if (status == Status::FAIL || wdl == 0) return 0;
    if (status == Status::ZEROING_BEST) return dtzBeforeZeroing(wdl);
    Material* m = findMaterial(boardCode(b));
    if (!m) {
        status = Status::FAIL;
        return 0;
    }
    int value = 0;
    const Answer answer = probeTable(b, *m, true, wdl, value);
    if (answer == Answer::FAIL) {
        status = Status::FAIL;
        return 0;
    }
    if (answer == Answer::OK) return (value + (wdl == 1 || wdl == -1 ? 100 : 0)) * sign(wdl);
    return dtzByMoves(b, wdl, status);
}

bool canProbe(const Board& b) { return syzygyProbeable(b) && roomToProbe(b); }

// Whether some position since the last zeroing move came twice.
bool repeatedSinceZeroing(const Board& b) {
    const int reach = std::min(b.halfmove, b.keyCount);
    for (int i = b.keyCount - reach; i < b.keyCount; i++) {
        if (b.keys[i] == b.key) return true;
        for (int j = i + 1; j < b.keyCount; j++)
            if (b.keys[i] == b.keys[j]) return true;
    }
    return false;
}

// The game ends after the move: a threefold repetition or the fiftieth
// move without a zeroing one (unless it mates).
bool drawnAfterMove(Board& b) {
    if (isRepetition(b, 0)) return true;
    return b.halfmove >= 100 && !(inCheck(b) && !hasLegalMove(b));
}

}  // namespace

int probeWdl(Board& b, bool* ok) {
    *ok = false;
    if (!canProbe(b)) return 0;
    Status status = Status::OK;
    const int v = searchWdl(b, false, status);
    if (status == Status::FAIL) return 0;
    *ok = true;
    return v;
}

int probeDtz(Board& b, bool* ok) {
    *ok = false;
    if (!canProbe(b)) return 0;
    Status status = Status::OK;
    const int v = dtzOf(b, status);
    if (status == Status::FAIL) return 0;
    *ok = true;
    return v;
}

bool rankRootMoves(Board& b, bool rule50, RootMove* moves, int count) {
    if (!canProbe(b)) return false;
    const int before = b.halfmove;
    const bool repeated = repeatedSinceZeroing(b);
    for (int i = 0; i < count; i++) {
        RootMove& rm = moves[i];
        if (!makeMove(b, rm.move)) return false;
        Status status = Status::OK;
        int dtz;
        if (b.halfmove == 0) {
            dtz = dtzBeforeZeroing(-searchWdl(b, false, status));
        } else if (drawnAfterMove(b)) {
            dtz = 0;
        } else {
            dtz = -dtzOf(b, status);
            dtz += sign(dtz);
        }
        if (dtz == 2 && inCheck(b) && !hasLegalMove(b)) dtz = 1;
        unmakeMove(b);
        if (status == Status::FAIL) return false;

        // Wins within the fifty-move rule rank alike (the search picks
        // among them) unless the play has repeated, when the quickest
        // zeroing leads; later wins rank by their distance. Losses rank
        // alike unless the fifty-move rule may save them.
        const int reach = dtz + before;
        if (dtz > 0)
            rm.rank = reach <= 99 && !repeated ? RANK_WIN : RANK_WIN - reach;
        else if (dtz < 0)
            rm.rank = -dtz * 2 + before < 100 ? -RANK_WIN : -RANK_WIN + (-dtz + before);
        else
            rm.rank = 0;
        rm.dtz = dtz;
        rm.wdl = dtz > 0 ? (reach <= 100 ? 2 : 1) : dtz < 0 ? (-dtz + before <= 100 ? -2 : -1) : 0;
        if (!rule50) rm.wdl = 2 * sign(rm.wdl);
    }
    return true;
}

int rankRootMovesWdl(Board& b, bool rule50, RootMove* moves, int count) {
    if (!canProbe(b)) return 0;
    static const int rankOf[5] = {-RANK_WIN, -RANK_WIN + 101, 0, RANK_WIN - 101, RANK_WIN};
    int ranked = 0;
    for (int i = 0; i < count; i++) {
        RootMove& rm = moves[i];
        rm.dtz = 0;
        rm.wdl = UNKNOWN_WDL;
        rm.rank = -RANK_WIN - 1;
        if (!makeMove(b, rm.move)) continue;
        Status status = Status::OK;
        const int wdl = drawnAfterMove(b) ? 0 : -searchWdl(b, false, status);
        unmakeMove(b);
        if (status == Status::FAIL) continue;
        rm.rank = rankOf[wdl + 2];
        rm.wdl = rule50 ? wdl : 2 * sign(wdl);
        ranked++;
    }
    return ranked;
}

}  // namespace korvel::syzygy
