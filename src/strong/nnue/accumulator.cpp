// The accumulators: one per position of the board's undo stack in each
// thread, each brought up to date from the nearest one before it that
// still holds its position, a move at a time; a refresh only when none is
// near, or for the side whose king changed its view (crossed into another
// king bucket, or over the mirror line). A refresh starts from the
// accumulator last made for the same side and view (a cache per king
// bucket), applying only the pieces that differ from the position it held.
#include <cstring>
#include <memory>

#include "position/position.h"
#include "strong/nnue/nnue.h"
#include "strong/nnue/rows.h"

namespace korvel::strong::nnue {

namespace {

// Past this many moves back, a refresh is cheaper than the updates.
constexpr int MAX_UPDATES = 6;

// The view of a side whose king stands on `king`: its bucket * 2, + 1 when
// the board is turned round (a to h).
inline int viewOf(const Net& net, int perspective, int king) {
    return net.kingView[perspective == WHITE ? king : king ^ 56];
}

inline int feature(int view, int perspective, int colour, int piece, int square) {
    const int seen = (perspective == WHITE ? square : square ^ 56) ^ ((view & 1) * 7);
    return (view >> 1) * INPUTS + (colour == perspective ? 0 : 384) + 64 * (piece - 1) + seen;
}

inline const int16_t* row(const Net& net, int f) { return net.inputWeights.data() + (size_t)f * net.hidden; }

// One side's accumulator from scratch.
void freshSide(const Net& net, const Board& b, int p, int16_t* out) {
    const int view = viewOf(net, p, kingSquare(b, p));
    const int16_t* rows[32];
    int count = 0;
    for (Bitboard rest = b.all; rest && count < 32;) {
        const int s = popLsb(rest);
        rows[count++] = row(net, feature(view, p, b.colour[s], b.piece[s], s));
    }
    rows::addSub(net.inputBias.data(), out, rows, count, nullptr, 0, net.hidden);
}

// A move's changes of pieces: at most two men leave a square and two
// arrive.
struct Change {
    int colour, piece, square;
};
struct Delta {
    Change added[2], removed[2];
    int addCount = 0, removeCount = 0;
    void add(int c, int t, int s) { added[addCount++] = {c, t, s}; }
    void remove(int c, int t, int s) { removed[removeCount++] = {c, t, s}; }
};

Delta moveDelta(const Undo& u, int mover) {
    Delta d;
    const SMove m = u.move;
    if (m == NO_MOVE) return d;  // a null move changes no piece
    const int from = moveFrom(m), to = moveTo(m), kind = moveKind(m);
    d.remove(mover, u.moved, from);
    d.add(mover, kind >= PROMO_N ? promoPiece(m) : u.moved, to);
    if (kind == EN_PASSANT)
        d.remove(mover ^ 1, PAWN, mover == WHITE ? to - 8 : to + 8);
    else if (u.captured)
        d.remove(mover ^ 1, u.captured, to);
    else if (kind == CASTLE) {
        // The rook's start is kept by the move (Chess960 rooks start anywhere);
        // a king or rook that stays, or a king landing on the rook's square,
        // nets out in the sums.
        d.remove(mover, ROOK, u.rookFrom);
        d.add(mover, ROOK, castleRookTo(m));
    }
    return d;
}

// One side's accumulator after a move, that side's view unchanged.
void updateSide(const Net& net, const int16_t* in, int16_t* out, const Delta& d, int p, int view) {
    const int16_t *added[2], *removed[2];
    for (int i = 0; i < d.addCount; i++)
        added[i] = row(net, feature(view, p, d.added[i].colour, d.added[i].piece, d.added[i].square));
    for (int i = 0; i < d.removeCount; i++)
        removed[i] = row(net, feature(view, p, d.removed[i].colour, d.removed[i].piece, d.removed[i].square));
    if (d.addCount == 0 && d.removeCount == 0)
        memcpy(out, in, sizeof(int16_t) * net.hidden);
    else
        rows::addSub(in, out, added, d.addCount, removed, d.removeCount, net.hidden);
}

// A net from a file may say anything: its scores are kept well clear of
// the mate scores.
constexpr int EVAL_LIMIT = 30000;

int output(const Net& net, const Board& b, const int16_t* white, const int16_t* black) {
    const int16_t* us = b.side == WHITE ? white : black;
    const int16_t* them = b.side == WHITE ? black : white;
    const int v = outputLayer(us, them, net, outputBucket(popCount(b.all)));
    return v < -EVAL_LIMIT ? -EVAL_LIMIT : v > EVAL_LIMIT ? EVAL_LIMIT : v;
}

// A thread's accumulators, sized for the net in use: one pair per entry of
// the undo stack, and the refresh cache, one accumulator and the pieces it
// was made from for each side and view.
struct Stack {
    AlignedVector<int16_t> values;  // [MAX_KEYS + 1][2][hidden]
    uint64_t keys[MAX_KEYS + 1];    // the position each holds; 0 none
    uint8_t views[MAX_KEYS + 1][2];
    AlignedVector<int16_t> cache;  // [2][views][hidden]
    std::vector<Bitboard> cachePieces;  // [2][views][2][7]
    unsigned epoch = 0;  // of the net the entries were made with
    int hidden = 0, viewCount = 0;

    int16_t* at(int entry, int p) { return values.data() + ((size_t)entry * 2 + p) * hidden; }

    void reset(const Net& net, unsigned netEpoch) {
        epoch = netEpoch;
        hidden = net.hidden;
        viewCount = 2 * net.kingBuckets;
        if (values.size() != (size_t)(MAX_KEYS + 1) * 2 * hidden) values.assign((size_t)(MAX_KEYS + 1) * 2 * hidden, 0);
        std::fill(std::begin(keys), std::end(keys), 0);
        // Every cached accumulator holds the empty board: the bias.
        cache.resize((size_t)2 * viewCount * hidden);
        for (int i = 0; i < 2 * viewCount; i++)
            memcpy(cache.data() + (size_t)i * hidden, net.inputBias.data(), sizeof(int16_t) * hidden);
        cachePieces.assign((size_t)2 * viewCount * 14, 0);
    }

    // One side's accumulator of the board, from the cache.
    void refreshSide(const Net& net, const Board& b, int p, int16_t* out) {
        const int view = viewOf(net, p, kingSquare(b, p));
        int16_t* cached = cache.data() + ((size_t)p * viewCount + view) * hidden;
        Bitboard* was = cachePieces.data() + ((size_t)p * viewCount + view) * 14;
        // Far from the position it held, the cached one starts again from
        // the empty board.
        int changes = 0;
        for (int c = 0; c < 2; c++)
            for (int t = PAWN; t <= KING; t++) changes += popCount(b.pieces[c][t] ^ was[c * 7 + t]);
        if (changes > popCount(b.all)) {
            memcpy(cached, net.inputBias.data(), sizeof(int16_t) * hidden);
            std::fill(was, was + 14, 0);
        }
        const int16_t *added[32], *removed[32];
        int addCount = 0, removeCount = 0;
        for (int c = 0; c < 2; c++)
            for (int t = PAWN; t <= KING; t++) {
                const Bitboard now = b.pieces[c][t];
                for (Bitboard in = now & ~was[c * 7 + t]; in;) {
                    const int s = popLsb(in);
                    if (addCount == 32) flush(net, cached, added, addCount, removed, removeCount);
                    added[addCount++] = row(net, feature(view, p, c, t, s));
                }
                for (Bitboard out = was[c * 7 + t] & ~now; out;) {
                    const int s = popLsb(out);
                    if (removeCount == 32) flush(net, cached, added, addCount, removed, removeCount);
                    removed[removeCount++] = row(net, feature(view, p, c, t, s));
                }
                was[c * 7 + t] = now;
            }
        flush(net, cached, added, addCount, removed, removeCount);
        memcpy(out, cached, sizeof(int16_t) * hidden);
    }

    static void flush(const Net& net, int16_t* acc, const int16_t** added, int& addCount, const int16_t** removed,
                      int& removeCount) {
        if (addCount || removeCount) rows::addSub(acc, acc, added, addCount, removed, removeCount, net.hidden);
        addCount = removeCount = 0;
    }
};

thread_local std::unique_ptr<Stack> stack;

}  // namespace

int evaluate(const Board& b) {
    const Net& net = *currentNet;
    if (!stack) stack = std::make_unique<Stack>();
    Stack& st = *stack;
    const unsigned epoch = netEpoch.load(std::memory_order_relaxed);
    if (st.epoch != epoch) st.reset(net, epoch);
    const int n = b.undoCount;
    if (st.keys[n] == b.key) return output(net, b, st.at(n, WHITE), st.at(n, BLACK));
    // The nearest position before this one whose accumulator still holds it.
    int j = n - 1;
    while (j >= 0 && n - j <= MAX_UPDATES && st.keys[j] != b.undo[j].key) j--;
    if (j < 0 || n - j > MAX_UPDATES) {
        for (int p = 0; p < 2; p++) {
            st.refreshSide(net, b, p, st.at(n, p));
            st.views[n][p] = (uint8_t)viewOf(net, p, kingSquare(b, p));
        }
        st.keys[n] = b.key;
        return output(net, b, st.at(n, WHITE), st.at(n, BLACK));
    }
    // Each side is carried move by move up to the first move that changes
    // its view (its own king's move into another bucket or over the mirror
    // line); from there its accumulator is the refreshed one of this board
    // (the boards between are not at hand).
    int first[2] = {n, n};
    Delta deltas[MAX_UPDATES];
    for (int k = j; k < n; k++) {
        // The move made at k was made by the side to move there.
        const int mover = b.side ^ ((n - k) & 1);
        const Undo& u = b.undo[k];
        deltas[k - j] = moveDelta(u, mover);
        if (first[mover] == n && u.move != NO_MOVE && u.moved == KING &&
            viewOf(net, mover, moveFrom(u.move)) != viewOf(net, mover, moveTo(u.move)))
            first[mover] = k;
    }
    for (int p = 0; p < 2; p++) {
        const int view = st.views[j][p];
        for (int k = j; k < first[p]; k++) {
            updateSide(net, st.at(k, p), st.at(k + 1, p), deltas[k - j], p, view);
            st.views[k + 1][p] = (uint8_t)view;
        }
        if (first[p] < n) {
            st.refreshSide(net, b, p, st.at(n, p));
            st.views[n][p] = (uint8_t)viewOf(net, p, kingSquare(b, p));
        }
    }
    // The positions between hold both sides only up to the first change.
    const int whole = std::min(first[0], first[1]);
    for (int k = j + 1; k < n; k++) st.keys[k] = k <= whole ? b.undo[k].key : 0;
    st.keys[n] = b.key;
    return output(net, b, st.at(n, WHITE), st.at(n, BLACK));
}

int evaluateFresh(const Board& b) {
    const Net& net = *currentNet;
    static thread_local AlignedVector<int16_t> acc;
    acc.resize((size_t)2 * net.hidden);
    freshSide(net, b, WHITE, acc.data());
    freshSide(net, b, BLACK, acc.data() + net.hidden);
    return output(net, b, acc.data(), acc.data() + net.hidden);
}

}  // namespace korvel::strong::nnue
