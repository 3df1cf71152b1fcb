/*
 * Hands the search its moves one at a time and keeps the statistics that rank them. An init
 * function fills a MovePicker, then repeated nextMove calls step it through its stages, generating
 * and scoring a batch of moves only when its stage is reached. After a cut, the update functions
 * write to the same OrderingTables that the picker reads through a const pointer, so what one node
 * learns orders the next. Pickers, score readers and updates all look at the board before the move
 * is made, because they find the moving piece on its from-square. The correction functions use
 * separate tables of the same struct to adjust static evaluations.
 */
#include "strong/ordering.h"

#include <cstring>

#include "position/position.h"

namespace korvel::strong {

namespace {

// Bound on a single history entry in either direction. It also has to fit the int16_t tables,
// which 16384 does.
constexpr int HISTORY_MAX = 16384;
// Above any sum of histories: a threatened piece's moves come first.
constexpr int THREATENED_FIRST = 4 * HISTORY_MAX;
constexpr int CORRECTION_MAX = 64 * CORRECTION_GRAIN;

// An en passant capture lands on an empty square, so the board cannot tell what was taken and the
// pawn is named here.
inline int victimOf(const Board& b, SMove m) { return moveKind(m) == EN_PASSANT ? PAWN : b.piece[moveTo(m)]; }

inline int16_t& captureEntry(OrderingTables& t, const Board& b, SMove m) {
    return t.capture[colouredPiece(b.side, b.piece[moveFrom(m)])][moveTo(m)][victimOf(b, m)];
}

// Most valuable victim first, then the captures that worked before, least
// valuable attacker among equals.
inline int captureScore(const Board& b, SMove m, const OrderingTables& t) {
    // A quarter of the capture history shifts the score by at most 4096 either way. The attacker
    // counts only by its piece code, which is enough to separate otherwise equal captures.
    return SEE_VALUE[victimOf(b, m)] * 8 - b.piece[moveFrom(m)] + (promoPiece(m) ? SEE_VALUE[promoPiece(m)] : 0) +
           captureHistoryOf(t, b, m) / 4;
}

// Selection: the best remaining move of the list is swapped to the front.
SMove pickBest(MovePicker& p) {
    // One pass per pick instead of a full sort: a cut often comes after a few moves, and the rest
    // then never need ordering. The caller must make sure that index is below count. On equal
    // scores the move found first wins.
    int bestIndex = p.index;
    for (int i = p.index + 1; i < p.list.count; i++)
        if (p.list.scores[i] > p.list.scores[bestIndex]) bestIndex = i;
    std::swap(p.list.moves[p.index], p.list.moves[bestIndex]);
    std::swap(p.list.scores[p.index], p.list.scores[bestIndex]);
    return p.list.moves[p.index++];
}

// The pull back grows with the entry: at 8192 a bonus of 1500 adds 1500 - 750 and gives 8942,
// while a malus of 1500 takes off 1500 + 750 and gives 5942. The limit holds only while the amount
// itself stays within HISTORY_MAX; historyBonus gives 64 at depth 1 and stops at 1500 from depth
// 13 on.
inline void bonus(int& entry, int amount) {
    // Gravity: the entry moves towards the limit, never beyond it.
    entry += amount - entry * (amount < 0 ? -amount : amount) / HISTORY_MAX;
}

// The bonus (and malus) a cut at this depth gives.
inline int historyBonus(int depth) { return depth <= 0 ? 0 : 128 * depth - 64 < 1500 ? 128 * depth - 64 : 1500; }

inline void bonus(int16_t& entry, int amount) {
    // Worked out in int, since the product of entry and amount would not fit 16 bits. The result
    // does, as it stays within HISTORY_MAX.
    int e = entry;
    bonus(e, amount);
    entry = (int16_t)e;
}

}  // namespace

const PieceToHistory NO_CONTINUATION = {};

Bitboard threatenedByLastMove(const Board& b, SMove last) {
    if (last == NO_MOVE) return 0;
    // The last move is already on the board, so its destination holds the attacker, after a
    // promotion the new piece. An attacking king falls to the default case and threatens nothing
    // here.
    const int at = moveTo(last), attacker = b.piece[at], them = b.side ^ 1;
    Bitboard reach;
    switch (attacker) {
    case PAWN: reach = pawnAttacks[them][at]; break;
    case KNIGHT: reach = knightAttacks[at]; break;
    case BISHOP: reach = bishopAttacks(at, b.all); break;
    case ROOK: reach = rookAttacks(at, b.all); break;
    case QUEEN: reach = bishopAttacks(at, b.all) | rookAttacks(at, b.all); break;
    default: return 0;
    }
    Bitboard threatened = 0;
    for (Bitboard hit = reach & b.occ[b.side] & ~b.pieces[b.side][KING]; hit;) {
        const int s = popLsb(hit);
        const int value = SEE_VALUE[b.piece[s]], attackerValue = SEE_VALUE[attacker];
        // A piece worth more than its attacker counts even when defended, because the exchange
        // still loses material. An equal one counts only if its own side does not cover its
        // square.
        if (value > attackerValue || (value == attackerValue && !squareAttacked(b, s, b.side)))
            threatened |= Bitboard(1) << s;
    }
    return threatened;
}

void clearOrdering(OrderingTables& t) { memset(&t, 0, sizeof t); }

void ageOrdering(OrderingTables& t) {
    // Only the quiet history fades; continuation, capture, counter and correction entries carry
    // over unchanged. Killers are indexed by distance from the root, so they mean little once the
    // root has moved.
    for (auto& side : t.history)
        for (auto& fromAttacked : side)
            for (auto& toAttacked : fromAttacked)
                for (auto& from : toAttacked)
                    for (int& h : from) h /= 2;
    memset(t.killers, 0, sizeof t.killers);
}

Bitboard threatsAgainst(const Board& b) {
    const int them = b.side ^ 1;
    Bitboard attacked = pawnAttackSet(b.pieces[them][PAWN], them);
    for (Bitboard n = b.pieces[them][KNIGHT]; n;) attacked |= knightAttacks[popLsb(n)];
    // Queens appear in both slider loops, once for their diagonals and once for their ranks and
    // files.
    for (Bitboard d = b.pieces[them][BISHOP] | b.pieces[them][QUEEN]; d;) attacked |= bishopAttacks(popLsb(d), b.all);
    for (Bitboard r = b.pieces[them][ROOK] | b.pieces[them][QUEEN]; r;) attacked |= rookAttacks(popLsb(r), b.all);
    attacked |= kingAttacks[kingSquare(b, them)];
    return attacked;
}

// The quiet history's entry of a move (Tables: OrderingTables, const or not).
template <class Tables>
inline auto& historyEntry(Tables& t, int side, Bitboard threats, SMove m) {
    // The shift binds tighter than the mask, so each middle index is one bit of threats. With only
    // square 12 attacked, a move from 12 to 28 uses [1][0]. Reading and updating must pass the
    // same threats, or they touch different entries.
    return t.history[side][threats >> moveFrom(m) & 1][threats >> moveTo(m) & 1][moveFrom(m)][moveTo(m)];
}

int historyOf(const OrderingTables& t, int side, Bitboard threats, SMove m) {
    return historyEntry(t, side, threats, m);
}

int continuationOf(const Board& b, SMove m, const ContinuationView& c) {
    const int piece = colouredPiece(b.side, b.piece[moveFrom(m)]), to = moveTo(m);
    // Both pointers must be set: a missing earlier move is represented by NO_CONTINUATION, which
    // adds zero, and not by null.
    return (*c.before[0])[piece][to] + (*c.before[1])[piece][to];
}

int captureHistoryOf(const OrderingTables& t, const Board& b, SMove m) {
    return t.capture[colouredPiece(b.side, b.piece[moveFrom(m)])][moveTo(m)][victimOf(b, m)];
}

namespace {

// A key of one side's pieces other than pawns, for the correction tables.
inline uint64_t nonPawnKey(const Board& b, int colour) {
    // Computed afresh from the bitboards at each call. The loop relies on the piece codes from
    // KNIGHT to KING being consecutive.
    uint64_t h = 0;
    for (int piece = KNIGHT; piece <= KING; piece++) {
        h = (h ^ b.pieces[colour][piece]) * 0x9e3779b97f4a7c15ULL;
        h ^= h >> 29;
    }
    return h;
}

// Pointers straight into the tables, so that reading and learning pick the same three entries for
// a position.
struct CorrectionEntries {
    int16_t* pawn;
    int16_t* nonPawn[2];
};

inline CorrectionEntries correctionEntries(const OrderingTables& t, const Board& b) {
    // The const is dropped so that one lookup serves both users; correctedEval only reads through
    // the pointers, and updateCorrection, which writes, was given mutable tables.
    auto& table = const_cast<OrderingTables&>(t);
    // The mask works as a remainder because CORRECTION_SIZE is a power of two: key 16385 goes to
    // slot 1. No key is stored, so unrelated positions may share a slot and blend their
    // corrections.
    return {&table.pawnCorrection[b.side][b.pawnKey & (CORRECTION_SIZE - 1)],
            {&table.nonPawnCorrection[b.side][BLACK][nonPawnKey(b, BLACK) & (CORRECTION_SIZE - 1)],
             &table.nonPawnCorrection[b.side][WHITE][nonPawnKey(b, WHITE) & (CORRECTION_SIZE - 1)]}};
}

inline void learnCorrection(int16_t& entry, int weight, int error) {
    // A moving average in 1/256 steps. From entry 0, an error of 40 at weight 16 gives 40 * 256 *
    // 16 / 256 = 640, which is 2.5 centipawns. The clamp at 64 centipawns keeps the value inside
    // int16_t.
    int value = (entry * (256 - weight) + error * CORRECTION_GRAIN * weight) / 256;
    value = value > CORRECTION_MAX ? CORRECTION_MAX : value < -CORRECTION_MAX ? -CORRECTION_MAX : value;
    entry = (int16_t)value;
}

}  // namespace

int correctedEval(const OrderingTables& t, const Board& b, int rawEval) {
    const CorrectionEntries e = correctionEntries(t, b);
    // The pawn entry counts in full and the two others by half. Entries 512, 256 and 256 give
    // (1024 + 512) / 512 = 3 centipawns.
    const int correction = (2 * *e.pawn + *e.nonPawn[0] + *e.nonPawn[1]) / (2 * CORRECTION_GRAIN);
    // Nearer the fifty-move rule's draw, any edge counts for less.
    const int clock = b.halfmove < 100 ? b.halfmove : 100;
    // A corrected 103 stays 103 at clock 0 and becomes 51 at clock 100.
    const int corrected = (rawEval + correction) * (200 - clock) / 200;
    // Keeps a static guess out of the range of tablebase wins and mates, whose scores are adjusted
    // by ply when they enter or leave the transposition table.
    const int limit = TB_WIN_BOUND - 1;
    return corrected > limit ? limit : corrected < -limit ? -limit : corrected;
}

void updateCorrection(OrderingTables& t, const Board& b, int depth, int searched, int staticEval) {
    const CorrectionEntries e = correctionEntries(t, b);
    // Deeper searches are trusted more: depth 1 weighs 2/256, depth 15 and beyond 16/256.
    const int weight = depth + 1 < 16 ? depth + 1 : 16;
    const int error = searched - staticEval;
    learnCorrection(*e.pawn, weight, error);
    learnCorrection(*e.nonPawn[0], weight, error);
    learnCorrection(*e.nonPawn[1], weight, error);
}

SMove counterMoveFor(const OrderingTables& t, int piece, SMove previous) {
    if (previous == NO_MOVE) return NO_MOVE;
    return t.counter[piece][moveTo(previous)];
}

void initMainPicker(MovePicker& p, const Board& b, SMove ttMove, int ply, SMove counter, const OrderingTables& t,
                    const ContinuationView& continuation, Bitboard threats) {
    p.stage = STAGE_TT;
    p.quiescence = false;
    p.evasion = false;
    // A table entry can come from a different position with a colliding key, so its move is
    // checked against this board before it is handed out unseen.
    p.ttMove = isPseudoLegal(b, ttMove) ? ttMove : NO_MOVE;
    p.killers[0] = t.killers[ply][0];
    p.killers[1] = t.killers[ply][1];
    p.counter = counter;
    p.index = 0;
    p.list.count = 0;
    p.badCount = p.badIndex = 0;
    p.tables = &t;
    p.threatened = 0;
    p.continuation = continuation;
    p.threats = threats;
}

void initQuiescencePicker(MovePicker& p, const Board& b, SMove ttMove, bool inCheck, const OrderingTables& t) {
    p.stage = STAGE_TT;
    p.quiescence = true;
    p.evasion = inCheck;
    // Out of check, quiescence takes only a capture or a queen promotion from the table; in check
    // any pseudo-legal move may be the way out.
    p.ttMove = isPseudoLegal(b, ttMove) && (inCheck || isCapture(b, ttMove) || moveKind(ttMove) == PROMO_Q)
                   ? ttMove
                   : NO_MOVE;
    p.killers[0] = p.killers[1] = p.counter = NO_MOVE;
    p.index = 0;
    p.list.count = 0;
    p.badCount = p.badIndex = 0;
    p.tables = &t;
    p.threatened = 0;
    p.continuation.before[0] = p.continuation.before[1] = &NO_CONTINUATION;
    p.threats = 0;
}

SMove nextMove(MovePicker& p, const Board& b, bool skipQuiets) {
    for (;;) {
        switch (p.stage) {
        case STAGE_TT:
            // The stage advances before the return, so the next call resumes after this move. The
            // board must be back in the same position by then, since later stages generate from
            // it.
            p.stage = STAGE_GEN_NOISY;
            if (p.ttMove != NO_MOVE) return p.ttMove;
            break;
        case STAGE_GEN_NOISY:
            generateNoisy(b, p.list);
            for (int i = 0; i < p.list.count; i++) p.list.scores[i] = captureScore(b, p.list.moves[i], *p.tables);
            p.index = 0;
            p.stage = STAGE_GOOD_CAPTURES;
            break;
        case STAGE_GOOD_CAPTURES:
            while (p.index < p.list.count) {
                const SMove m = pickBest(p);
                if (m == p.ttMove) continue;
                // Losing captures wait until the quiet moves are done.
                if (!p.quiescence && !seeAtLeast(b, m, 0)) {
                    p.bad[p.badCount++] = m;
                    continue;
                }
                return m;
            }
            // Out of check, quiescence ends here. Evasions go straight on to the quiet moves, as
            // they have no killers or counter-move.
            if (p.quiescence && !p.evasion) {
                p.stage = STAGE_DONE;
                break;
            }
            p.stage = p.quiescence ? STAGE_GEN_QUIET : STAGE_KILLER1;
            break;
        case STAGE_KILLER1:
            p.stage = STAGE_KILLER2;
            // Killers come from other positions at this ply, so they may be impossible here. One
            // that would now capture or promote is left to the noisy stage.
            if (!skipQuiets && p.killers[0] != p.ttMove && !isCapture(b, p.killers[0]) &&
                isPseudoLegal(b, p.killers[0]) && !promoPiece(p.killers[0]))
                return p.killers[0];
            break;
        case STAGE_KILLER2:
            p.stage = STAGE_COUNTER;
            if (!skipQuiets && p.killers[1] != p.ttMove && !isCapture(b, p.killers[1]) &&
                isPseudoLegal(b, p.killers[1]) && !promoPiece(p.killers[1]))
                return p.killers[1];
            break;
        case STAGE_COUNTER:
            p.stage = STAGE_GEN_QUIET;
            if (!skipQuiets && p.counter != p.ttMove && p.counter != p.killers[0] && p.counter != p.killers[1] &&
                !isCapture(b, p.counter) && isPseudoLegal(b, p.counter) && !promoPiece(p.counter))
                return p.counter;
            break;
        case STAGE_GEN_QUIET:
            if (skipQuiets) {
                p.stage = STAGE_BAD_CAPTURES;
                break;
            }
            // The quiet moves reuse the list that held the captures, which is why the losing ones
            // were set aside in p.bad.
            generateQuiet(b, p.list);
            for (int i = 0; i < p.list.count; i++) {
                const SMove m = p.list.moves[i];
                p.list.scores[i] = historyOf(*p.tables, b.side, p.threats, m) + continuationOf(b, m, p.continuation) +
                                   (p.threatened >> moveFrom(m) & 1 ? THREATENED_FIRST : 0);
            }
            p.index = 0;
            p.stage = STAGE_QUIETS;
            break;
        case STAGE_QUIETS:
            while (!skipQuiets && p.index < p.list.count) {
                const SMove m = pickBest(p);
                // Moves already given by earlier stages are dropped here, so they are not searched
                // twice.
                if (m == p.ttMove || (!p.quiescence && (m == p.killers[0] || m == p.killers[1] || m == p.counter)))
                    continue;
                return m;
            }
            p.stage = STAGE_BAD_CAPTURES;
            break;
        case STAGE_BAD_CAPTURES:
            if (p.badIndex < p.badCount) return p.bad[p.badIndex++];
            p.stage = STAGE_DONE;
            break;
        default:
            return NO_MOVE;
        }
    }
}

void updateQuietStats(OrderingTables& t, const Board& b, Bitboard threats, SMove best, const SMove* tried,
                      int triedCount, int depth, int ply, SMove previous, int previousPiece,
                      const ContinuationSlots* slots) {
    // Shifting only for a new move keeps the two slots different; otherwise a repeated killer
    // would fill both and push out the other.
    if (t.killers[ply][0] != best) {
        t.killers[ply][1] = t.killers[ply][0];
        t.killers[ply][0] = best;
    }
    // Null moves have no piece and leave the counter table alone. The piece code carries no
    // colour, so both sides share these replies.
    if (previous != NO_MOVE && previousPiece) t.counter[previousPiece][moveTo(previous)] = best;
    const int amount = historyBonus(depth);
    auto reward = [&](SMove m, int by) {
        bonus(historyEntry(t, b.side, threats, m), by);
        if (!slots) return;
        const int piece = colouredPiece(b.side, b.piece[moveFrom(m)]);
        for (PieceToHistory* row : slots->before)
            if (row) bonus((*row)[piece][moveTo(m)], by);
    };
    reward(best, amount);
    // The tried list must not contain best, or its reward would be partly undone; the search
    // passes its count less one for that reason.
    for (int i = 0; i < triedCount; i++) reward(tried[i], -amount);
}

void updateCaptureStats(OrderingTables& t, const Board& b, SMove best, const SMove* tried, int triedCount, int depth) {
    const int amount = historyBonus(depth);
    // After a quiet cut best is NO_MOVE, and the captures tried are only marked down.
    if (best != NO_MOVE) bonus(captureEntry(t, b, best), amount);
    for (int i = 0; i < triedCount; i++) bonus(captureEntry(t, b, tried[i]), -amount);
}

}  // namespace korvel::strong
