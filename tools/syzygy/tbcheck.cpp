/*
 * Draws random positions of a given material and tests the tablebase answers for each against the
 * answers for the positions one move later. checkMaterial runs the loop: randomPosition builds a
 * board, and checkPosition compares WDL first, then DTZ, then the root ranking, leaving at the
 * first disagreement. All findings gather in the caller's Counts. judgeMove stands apart from the
 * checks and reads its answer from the root ranking alone. Moves are tried on the caller's board
 * itself, so each successful makeMove is paired with an unmakeMove before anything else looks at
 * it.
 */
#include "tbcheck.h"

#include <algorithm>
#include <cstdlib>

#include "position/position.h"
#include "strong/fen.h"
#include "strong/movegen.h"
#include "syzygy/syzygy.h"

namespace korvel::tbcheck {

using namespace strong;
using syzygy::probeDtz;
using syzygy::probeWdl;

namespace {

// SplitMix64: s is a plain counter and the output a scrambled copy of it, so the starting seed
// alone fixes the whole sequence of positions.
uint64_t nextRandom(uint64_t& s) {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

int sign(int v) { return (v > 0) - (v < 0); }

// Every failure is counted, but only the first 20 are kept as text. checkPosition returns straight
// after calling this, so a position adds at most one failure.
void note(Counts& c, const Board& b, const std::string& what) {
    c.failures++;
    if (c.problems.size() < 20) c.problems.push_back(leanFen(b) + ": " + what);
}

// Must be asked before the move is made, while the moving piece still stands on its from square.
bool isZeroing(const Board& b, SMove m) { return isCapture(b, m) || b.piece[moveFrom(m)] == PAWN; }

}  // namespace

bool randomPosition(const std::string& material, uint64_t& seed, Board& b) {
    const size_t v = material.find('v');
    if (v == std::string::npos) return false;
    // Decides which colour gets the letters before the 'v', so KRPvKR also yields positions where
    // Black has the pawn.
    const bool firstWhite = nextRandom(seed) & 1;
    for (int attempt = 0; attempt < 10000; attempt++) {
        char board[64];
        std::fill(board, board + 64, 0);
        bool placed = true;
        for (size_t i = 0; i < material.size() && placed; i++) {
            if (i == v) continue;
            const bool white = (i < v) == firstWhite;
            const char piece = white ? material[i] : (char)(material[i] - 'A' + 'a');
            int s = -1;
            for (int tries = 0; tries < 100 && s < 0; tries++) {
                const int t = (int)(nextRandom(seed) & 63);
                if (board[t]) continue;
                if ((material[i] == 'P') && (t < 8 || t >= 56)) continue;
                s = t;
            }
            // After 100 tries without a free square the whole placement is thrown away and a new
            // attempt begins.
            if (s < 0) placed = false;
            else board[s] = piece;
        }
        if (!placed) continue;
        const bool whiteToMove = nextRandom(seed) & 1;
        // An en passant right now and then: a pawn of the side that has
        // just moved two squares, with a pawn beside it to take it.
        std::string ep = "-";
        if ((nextRandom(seed) & 3) == 0) {
            // Example with White to move: a black pawn on e5 (square 36) needs e6 (44) and e7 (52)
            // empty, since it has just crossed them, and a white pawn on d5 or f5. The right is
            // then written as "e6".
            const int row = whiteToMove ? 4 : 3, dir = whiteToMove ? 8 : -8;
            const char theirs = whiteToMove ? 'p' : 'P', ours = whiteToMove ? 'P' : 'p';
            for (int col = 0; col < 8 && ep == "-"; col++) {
                const int s = 8 * row + col;
                if (board[s] != theirs || board[s + dir] || board[s + 2 * dir]) continue;
                const bool beside = (col > 0 && board[s - 1] == ours) || (col < 7 && board[s + 1] == ours);
                if (!beside) continue;
                ep = std::string(1, (char)('a' + col)) + (char)('1' + row + (whiteToMove ? 1 : -1));
            }
        }
        std::string fen;
        for (int r = 7; r >= 0; r--) {
            int empty = 0;
            for (int f = 0; f < 8; f++) {
                const char p = board[8 * r + f];
                if (!p) {
                    empty++;
                    continue;
                }
                if (empty) fen += (char)('0' + empty), empty = 0;
                fen += p;
            }
            if (empty) fen += (char)('0' + empty);
            if (r) fen += '/';
        }
        const uint64_t pick = nextRandom(seed) % 4;
        // An en passant right means a pawn has just moved, so the count must be 0. Otherwise a
        // quarter of the draws give 0, a quarter 0 to 99, and half 90 to 99, close to the limit
        // but never at 100.
        const int halfmove = ep != "-" ? 0 : pick == 0 ? 0 : pick == 1 ? (int)(nextRandom(seed) % 100) : 90 + (int)(nextRandom(seed) % 10);
        fen += std::string(whiteToMove ? " w - " : " b - ") + ep + " " + std::to_string(halfmove) + " 1";
        if (!loadLeanFen(b, fen.c_str())) continue;
        // Kings side by side are caught above (the king not to move would be attacked).
        return true;
    }
    return false;
}

void checkPosition(Board& b, bool withDtz, Counts& c) {
    c.positions++;
    bool ok;
    const int w = probeWdl(b, &ok);
    if (!ok) return note(c, b, "WDL probe failed");
    c.byWdl[w + 2]++;

    struct Child {
        bool zeroing;
        int wdl, dtz;
        bool dtzOk;
    };
    Child children[MAX_MOVES];
    int n = 0;
    MoveArray list;
    generateAll(b, list);
    for (int i = 0; i < list.count; i++) {
        const SMove m = list.moves[i];
        const bool zeroing = isZeroing(b, m);
        if (!makeMove(b, m)) continue;
        Child& ch = children[n++];
        ch.zeroing = zeroing;
        ch.wdl = probeWdl(b, &ok);
        ch.dtzOk = false;
        ch.dtz = 0;
        // A zeroing child needs no DTZ: its distance is worked out below from its WDL alone.
        if (ok && withDtz && !zeroing) ch.dtz = probeDtz(b, &ch.dtzOk);
        unmakeMove(b);
        // Reported only after unmakeMove, so that the FEN in the note is the parent's.
        if (!ok) return note(c, b, "WDL probe of a child failed");
        if (withDtz && !zeroing && !ch.dtzOk) return note(c, b, "DTZ probe of a child failed");
    }

    // WDL: the best child's, unless a non-zeroing win or loss is one ply
    // past the rule's reach (the child's DTZ at 100, or 99 kept in moves).
    int best = n == 0 ? (inCheck(b) ? -2 : 0) : -3;
    // A child's WDL is seen from the opponent's side, hence the minus. The start value -3 lies
    // below every result, so the first child replaces it.
    for (int i = 0; i < n; i++) best = std::max(best, -children[i].wdl);
    if (w == best) {
        c.wdlExact++;
    } else {
        // The two cases need opposite proofs. A win turns into a cursed one only if every winning
        // move is too slow, so a single zeroing or quicker one refutes it. A loss is saved as soon
        // as one move holds out long enough.
        bool explained = false;
        if (withDtz && best == 2 && w == 1) {
            explained = true;
            for (int i = 0; i < n; i++)
                if (children[i].wdl == -2 && (children[i].zeroing || children[i].dtz > -99)) explained = false;
        } else if (withDtz && best == -2 && w == -1) {
            for (int i = 0; i < n; i++)
                if (!children[i].zeroing && children[i].wdl == 2 && children[i].dtz >= 99) explained = true;
        }
        if (!explained) return note(c, b, "WDL " + std::to_string(w) + ", best child " + std::to_string(best));
        c.wdlBoundary++;
    }
    if (!withDtz) return;

    const int d = probeDtz(b, &ok);
    if (!ok) return note(c, b, "DTZ probe failed");
    c.dtzChecked++;
    // WDL and DTZ must agree on the sign and on which side of 100 plies the distance falls.
    const bool inRange = w == 2   ? d >= 1 && d <= 100
                         : w == 1 ? d > 100
                         : w == 0 ? d == 0
                         : w == -1 ? d < -100
                                   : d >= -100 && d <= -1;
    if (!inRange) return note(c, b, "DTZ " + std::to_string(d) + " with WDL " + std::to_string(w));
    if (w != 0) {
        // The winner takes the quickest way to a zeroing move that keeps the
        // result; the loser the longest.
        int expected = w > 0 ? 1 << 20 : 0;
        // With no moves and a result other than a draw the side is mated, which is expected as -1.
        if (n == 0) expected = -1;
        for (int i = 0; i < n; i++) {
            const Child& ch = children[i];
            // Plies from the parent to the zeroing move. A zeroing move counts 1, or 101 when the
            // result it leads to is one the fifty-move rule spoils; any other adds its own ply, so
            // a child at -24 gives 25.
            int dist;
            if (ch.zeroing)
                dist = ch.wdl == -2 || ch.wdl == 2 ? 1 : ch.wdl != 0 ? 101 : 0;
            else
                dist = ch.dtz == 0 ? 0 : std::abs(ch.dtz) + 1;
            // A cursed win may also come from a child lost in exactly 100 plies.
            if (w > 0 && ch.wdl < 0) expected = std::min(expected, dist);
            if (w < 0 && ch.wdl > 0) expected = std::max(expected, dist);
        }
        if (w < 0 && n > 0) expected = -expected;
        if (d == expected) {
            c.dtzExact++;
        } else if (std::abs(d - expected) == 1) {
            c.dtzOffByOne++;
        } else {
            return note(c, b, "DTZ " + std::to_string(d) + ", from the children " + std::to_string(expected));
        }
    }

    // The root ranking: the best-ranked move keeps the result.
    syzygy::RootMove moves[MAX_MOVES];
    int count = 0;
    // makeMove serves as the legality test, so the ranking is given legal moves only.
    for (int i = 0; i < list.count; i++)
        if (makeMove(b, list.moves[i])) {
            unmakeMove(b);
            moves[count++] = syzygy::RootMove{list.moves[i], 0, 0, 0};
        }
    if (count == 0) return;
    if (!syzygy::rankRootMoves(b, true, moves, count)) return note(c, b, "root ranking failed");
    const syzygy::RootMove* top = std::max_element(moves, moves + count, [](auto& x, auto& y) { return x.rank < y.rank; });
    const int reach = std::abs(d) + b.halfmove;
    // The exact result is demanded only when the distance fits in what is left of the count: a win
    // in 30 with the count at 60 reaches 90 and must rank as 2. With the count at 75 it reaches
    // 105, want becomes 99 for "not fixed", and only the sign is compared.
    const int want = w == 2 && reach <= 99 ? 2 : w == -2 && reach <= 99 ? -2 : 99;
    // At 99 every move but a zeroing one ends the game drawn.
    if (sign(top->wdl) != sign(w) && !(b.halfmove == 99 && top->wdl == 0))
        return note(c, b, "root ranking's best move has result " + std::to_string(top->wdl));
    if (want != 99 && top->wdl != want)
        return note(c, b, "root ranking's best move has result " + std::to_string(top->wdl) + ", not " + std::to_string(want));
    c.rootChecked++;
}

// seed is a copy, so the caller's value stays as it was and the same arguments draw the same
// positions again.
void checkMaterial(const std::string& material, int positions, uint64_t seed, bool withDtz, Counts& c) {
    Board* b = new Board;
    for (int i = 0; i < positions; i++) {
        if (!randomPosition(material, seed, *b)) {
            note(c, *b, "no position of " + material);
            break;
        }
        checkPosition(*b, withDtz, c);
    }
    delete b;
}

bool judgeMove(Board& b, SMove m, int& positionWdl, int& moveWdl, int* bestDtz) {
    if (!syzygy::syzygyProbeable(b)) return false;
    MoveArray list;
    generateAll(b, list);
    static syzygy::RootMove moves[MAX_MOVES];
    int count = 0, played = -1;
    for (int i = 0; i < list.count; i++) {
        if (!makeMove(b, list.moves[i])) continue;
        unmakeMove(b);
        // Indexes the compacted list of legal moves, not the generated one. It stays -1 when m is
        // not legal here, and the call then fails with the outputs untouched.
        if (list.moves[i] == m) played = count;
        moves[count++] = {list.moves[i], 0, 0, 0};
    }
    if (played < 0 || !syzygy::rankRootMoves(b, true, moves, count)) return false;
    int best = 0;
    for (int i = 1; i < count; i++)
        if (moves[i].rank > moves[best].rank) best = i;
    positionWdl = moves[best].wdl;
    moveWdl = moves[played].wdl;
    if (bestDtz) {
        // Wins within the rule rank alike: the quickest is the distance;
        // a loss lasts as long as the longest resistance.
        *bestDtz = moves[best].dtz;
        // The smaller signed value suits both cases: of wins at 12 and 7 it keeps 7, the quickest,
        // and of losses at -4 and -18 it keeps -18, the longest.
        for (int i = 0; i < count; i++)
            if (moves[i].wdl == positionWdl && moves[i].dtz < *bestDtz && (moves[i].dtz > 0) == (*bestDtz > 0))
                *bestDtz = moves[i].dtz;
    }
    return true;
}

}  // namespace korvel::tbcheck
