// The accumulators: one per position of the board's undo stack in each
// thread, each brought up to date from the nearest one before it that
// still holds its position, a move at a time; a full refresh only when
// none is near.
#include <cstring>
#include <memory>

#include "position/position.h"
#include "strong/nnue/nnue.h"

namespace korvel::strong::nnue {

namespace {

struct alignas(64) Accumulator {
    int16_t values[2][HIDDEN];  // [perspective colour][unit]
    uint64_t key;               // the position it holds; 0 none
};

// Past this many moves back, a refresh is cheaper than the updates.
constexpr int MAX_UPDATES = 6;

inline int feature(int perspective, int colour, int piece, int square) {
    return (colour == perspective ? 0 : 384) + 64 * (piece - 1) + (perspective == WHITE ? square : square ^ 56);
}

void addTo(int16_t* __restrict v, const int16_t* __restrict w) {
    for (int i = 0; i < HIDDEN; i++) v[i] += w[i];
}

void refresh(const Net& net, const Board& b, Accumulator& acc) {
    for (int p = 0; p < 2; p++) {
        int16_t* v = acc.values[p];
        memcpy(v, net.inputBias, sizeof acc.values[p]);
        for (Bitboard rest = b.all; rest;) {
            const int s = popLsb(rest);
            addTo(v, net.inputWeights + feature(p, b.colour[s], b.piece[s], s) * HIDDEN);
        }
    }
}

// A move's changes: features added and removed, for each perspective.
struct Delta {
    int added[2][2] = {}, removed[2][2] = {};
    int addCount = 0, removeCount = 0;
    void add(int colour, int piece, int s) {
        for (int p = 0; p < 2; p++) added[p][addCount] = feature(p, colour, piece, s);
        addCount++;
    }
    void remove(int colour, int piece, int s) {
        for (int p = 0; p < 2; p++) removed[p][removeCount] = feature(p, colour, piece, s);
        removeCount++;
    }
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

// The sums over units run on restrict pointers so that the compiler makes
// them vector loops (every lane is the same int16 sum as the scalar one).
void addSub(const int16_t* __restrict in, int16_t* __restrict out, const int16_t* __restrict a0,
            const int16_t* __restrict r0) {
    for (int i = 0; i < HIDDEN; i++) out[i] = (int16_t)(in[i] + a0[i] - r0[i]);
}

void addSubSub(const int16_t* __restrict in, int16_t* __restrict out, const int16_t* __restrict a0,
               const int16_t* __restrict r0, const int16_t* __restrict r1) {
    for (int i = 0; i < HIDDEN; i++) out[i] = (int16_t)(in[i] + a0[i] - r0[i] - r1[i]);
}

void addAddSubSub(const int16_t* __restrict in, int16_t* __restrict out, const int16_t* __restrict a0,
                  const int16_t* __restrict a1, const int16_t* __restrict r0,
                  const int16_t* __restrict r1) {
    for (int i = 0; i < HIDDEN; i++) out[i] = (int16_t)(in[i] + a0[i] + a1[i] - r0[i] - r1[i]);
}

void update(const Net& net, const Accumulator& before, const Delta& d, Accumulator& after) {
    for (int p = 0; p < 2; p++) {
        const int16_t* in = before.values[p];
        int16_t* out = after.values[p];
        const int16_t* a0 = net.inputWeights + d.added[p][0] * HIDDEN;
        const int16_t* r0 = net.inputWeights + d.removed[p][0] * HIDDEN;
        if (d.addCount == 1 && d.removeCount == 1)
            addSub(in, out, a0, r0);
        else if (d.addCount == 1 && d.removeCount == 2)
            addSubSub(in, out, a0, r0, net.inputWeights + d.removed[p][1] * HIDDEN);
        else if (d.addCount == 2 && d.removeCount == 2)
            addAddSubSub(in, out, a0, net.inputWeights + d.added[p][1] * HIDDEN, r0,
                         net.inputWeights + d.removed[p][1] * HIDDEN);
        else
            memcpy(out, in, sizeof before.values[p]);  // no piece moved
    }
}

// A net from a file may say anything: its scores are kept well clear of
// the mate scores.
constexpr int EVAL_LIMIT = 30000;

int output(const Net& net, const Board& b, const Accumulator& acc) {
    const int v = outputLayer(acc.values[b.side], acc.values[b.side ^ 1], net, outputBucket(popCount(b.all)));
    return v < -EVAL_LIMIT ? -EVAL_LIMIT : v > EVAL_LIMIT ? EVAL_LIMIT : v;
}

struct Stack {
    Accumulator entries[MAX_KEYS + 1];
    unsigned epoch = 0;  // of the net the entries were made with
};

thread_local std::unique_ptr<Stack> stack;

}  // namespace

int evaluate(const Board& b) {
    const Net& net = *currentNet;
    if (!stack) stack = std::make_unique<Stack>();
    Stack& st = *stack;
    const unsigned epoch = netEpoch.load(std::memory_order_relaxed);
    if (st.epoch != epoch) {
        for (Accumulator& a : st.entries) a.key = 0;
        st.epoch = epoch;
    }
    const int n = b.undoCount;
    Accumulator& top = st.entries[n];
    if (top.key == b.key) return output(net, b, top);
    // The nearest position before this one whose accumulator still holds it.
    int j = n - 1;
    while (j >= 0 && n - j <= MAX_UPDATES && st.entries[j].key != b.undo[j].key) j--;
    if (j < 0 || n - j > MAX_UPDATES) {
        refresh(net, b, top);
        top.key = b.key;
        return output(net, b, top);
    }
    for (int k = j; k < n; k++) {
        // The move made at k was made by the side to move there.
        const int mover = b.side ^ ((n - k) & 1);
        update(net, st.entries[k], moveDelta(b.undo[k], mover), st.entries[k + 1]);
        st.entries[k + 1].key = k + 1 < n ? b.undo[k + 1].key : b.key;
    }
    return output(net, b, top);
}

int evaluateFresh(const Board& b) {
    static thread_local Accumulator acc;
    refresh(*currentNet, b, acc);
    return output(*currentNet, b, acc);
}

}  // namespace korvel::strong::nnue
