/*
 * Scores a lean board either with the neural net, when that is enabled, or as a weighted sum of
 * hand-written features. In the second case evaluateWhite first works out both sides' attacks,
 * then takes the pawn terms, from a per-thread table where it can, and then runs evaluateSide for
 * White and Black. All terms go through one Accumulator, which keeps middle-game and end-game sums
 * that are blended by the material left. The trace variant runs the same code but also counts
 * features. setDefaultWeights must run before scoring, as the weights start at zero.
 */
#include "strong/eval.h"

#include <cstdlib>

#include "position/position.h"
#include "strong/eval_tables.h"
#include "strong/nnue/nnue.h"

namespace korvel::strong {

Weight evalWeights[F_COUNT];

namespace {

constexpr Bitboard FILE_A = 0x0101010101010101ULL;
// Indexed by piece code. The initial set gives 4 knights + 4 bishops (8), 4 rooks (8) and 2 queens
// (8), which makes the full phase of 24.
constexpr int PHASE_WEIGHT[7] = {0, 0, 1, 1, 2, 4, 0};

Bitboard fileMask[8], adjacentFiles[8];
Bitboard passedSpan[2][64];   // squares in front on the file and the two beside it
Bitboard frontSpan[2][64];    // squares in front on the file
Bitboard supportSpan[2][64];  // squares beside and behind on the adjacent files
Bitboard outpostSpan[2][64];  // squares on the adjacent files ahead, from which enemy pawns could chase
bool tablesReady = false;
// The lowest byte, 0xAA, is rank 1 with b1, d1, f1 and h1 set; a1 is dark.
constexpr Bitboard LIGHT_SQUARES = 0x55AA55AA55AA55AAULL;

void buildTables() {
    for (int f = 0; f < 8; f++) {
        fileMask[f] = FILE_A << f;
        // The edge files are tested first because a shift by f - 1 would be negative for the a
        // file, and a shift by 8 for the h file would land on the a file one rank up.
        adjacentFiles[f] = (f > 0 ? FILE_A << (f - 1) : 0) | (f < 7 ? FILE_A << (f + 1) : 0);
    }
    for (int s = 0; s < 64; s++) {
        const int r = s >> 3, f = s & 7;
        for (int c = 0; c < 2; c++) {
            Bitboard front = 0, beside = 0, behind = 0;
            for (int rr = 0; rr < 8; rr++) {
                // A square's own rank is not ahead, so it falls into the support span: a pawn
                // directly beside counts as support.
                const bool ahead = c == WHITE ? rr > r : rr < r;
                const Bitboard rank = 0xFFULL << (8 * rr);
                if (ahead) {
                    front |= rank & fileMask[f];
                    beside |= rank & adjacentFiles[f];
                } else {
                    behind |= rank & adjacentFiles[f];
                }
            }
            frontSpan[c][s] = front;
            outpostSpan[c][s] = beside;
            passedSpan[c][s] = front | beside;
            supportSpan[c][s] = behind;
        }
    }
    tablesReady = true;
}

// XOR with 56 flips the rank and keeps the file: for Black, e7 (52) becomes 12, which is e2.
inline int relativeSquare(int c, int s) { return c == WHITE ? s : s ^ 56; }
inline int relativeRank(int c, int s) { return c == WHITE ? s >> 3 : 7 - (s >> 3); }
// King steps between two squares, the larger of the rank and file differences. The result is 0..7,
// which fits the eight weights of each king-distance feature.
inline int distance(int a, int b) {
    const int dr = abs((a >> 3) - (b >> 3)), df = abs((a & 7) - (b & 7));
    return dr > df ? dr : df;
}

template <bool TRACE>
struct Accumulator {
    int mg = 0, eg = 0;
    // Stays null in the plain evaluation; add touches it in the TRACE version alone.
    int* count = nullptr;
    inline void add(int feature, int sign, int n = 1) {
        mg += sign * n * evalWeights[feature].mg;
        eg += sign * n * evalWeights[feature].eg;
        if constexpr (TRACE) count[feature] += sign * n;
    }
};

// Every piece's targets, worked out once for both sides.
struct PieceTargets {
    int count[2];
    uint8_t piece[2][16], square[2][16];
    Bitboard targets[2][16];
    Bitboard attackedBy[2];  // every square each side attacks
};

void attackMaps(const Board& b, PieceTargets& t) {
    for (int c = 0; c < 2; c++) {
        // Both kings must be on the board, as kingSquare has no defined result for an empty
        // bitboard.
        Bitboard a = pawnAttackSet(b.pieces[c][PAWN], c) | kingAttacks[kingSquare(b, c)];
        int n = 0;
        for (int p = KNIGHT; p <= QUEEN; p++) {
            Bitboard set = b.pieces[c][p];
            while (set) {
                const int s = popLsb(set);
                Bitboard targets;
                if (p == KNIGHT)
                    targets = knightAttacks[s];
                else if (p == BISHOP)
                    targets = bishopAttacks(s, b.all);
                else if (p == ROOK)
                    targets = rookAttacks(s, b.all);
                else
                    targets = bishopAttacks(s, b.all) | rookAttacks(s, b.all);
                // Merged before the limit below, so a piece left out of the details still counts
                // in attackedBy. Own pieces are not masked out of the targets, which is what lets
                // the hanging test see defended pieces.
                a |= targets;
                // More than sixteen pieces cannot stand on the board for
                // one side; promotions beyond are left out of the details.
                if (n < 16) {
                    t.piece[c][n] = (uint8_t)p;
                    t.square[c][n] = (uint8_t)s;
                    t.targets[c][n] = targets;
                    n++;
                }
            }
        }
        t.count[c] = n;
        t.attackedBy[c] = a;
    }
}

// The terms of the pawns alone, both sides; returns the passed pawns.
template <bool TRACE>
Bitboard pawnTerms(const Board& b, Accumulator<TRACE>& acc) {
    Bitboard passedPawns = 0;
    for (int c = 0; c < 2; c++) {
        const int sign = c == WHITE ? 1 : -1;
        const int them = c ^ 1;
        const Bitboard ownPawns = b.pieces[c][PAWN], theirPawns = b.pieces[them][PAWN];
        const Bitboard theirPawnAttacks = pawnAttackSet(theirPawns, them);
        Bitboard pawns = ownPawns;
        while (pawns) {
            const int s = popLsb(pawns);
            const int f = s & 7;
            const int rank = relativeRank(c, s);
            if (!(adjacentFiles[f] & ownPawns)) acc.add(F_ISOLATED, sign);
            // Beside another pawn, or guarded by one.
            const Bitboard rankBits = 0xFFULL << (8 * (s >> 3));
            // The squares an enemy pawn on s would attack are those from which an own pawn guards
            // s: for a white pawn on e4, d3 and f3.
            if ((adjacentFiles[f] & ownPawns & rankBits) || (pawnAttacks[them][s] & ownPawns))
                acc.add(F_CONNECTED + rank, sign);
            // Looks ahead only, so of two pawns on a file the rear one is counted, and of three
            // the two rear ones.
            if (frontSpan[c][s] & ownPawns) acc.add(F_DOUBLED, sign);
            if (!(passedSpan[c][s] & theirPawns)) {
                acc.add(F_PASSED + rank, sign);
                passedPawns |= 1ULL << s;
            } else if ((adjacentFiles[f] & ownPawns) && !(supportSpan[c][s] & ownPawns)) {
                // No pawn beside or behind can support it, and the square in
                // front is held by an enemy pawn: it cannot advance safely.
                const int stop = c == WHITE ? s + 8 : s - 8;
                if (stop >= 0 && stop < 64 && (theirPawnAttacks & (1ULL << stop))) acc.add(F_BACKWARD, sign);
            }
        }
    }
    // Both colours share this bitboard; evaluateSide masks it with its own pawns.
    return passedPawns;
}

// The pawns' terms by the pawns' key: the same pawns score the same.
struct PawnEntry {
    // The entry holds weighted sums, not counts, so it goes stale when the weights change and the
    // table must then be cleared.
    uint64_t key;
    int mg, eg;
    Bitboard passed;
};
// A power of two, so that the low bits of the key can serve as the index.
constexpr int PAWN_TABLE_SIZE = 1 << 14;
// One table per thread, so lookups and writes need no lock.
thread_local PawnEntry pawnTable[PAWN_TABLE_SIZE];

template <bool TRACE>
Bitboard pawnStructure(const Board& b, Accumulator<TRACE>& acc) {
    // The table keeps no feature counts, so a trace has to work the terms out afresh.
    if constexpr (TRACE) {
        return pawnTerms(b, acc);
    } else {
        PawnEntry& e = pawnTable[b.pawnKey & (PAWN_TABLE_SIZE - 1)];
        // An unused entry has key 0 and would look like a hit for a pawn key of 0, so that key is
        // recomputed each time.
        if (e.key != b.pawnKey || b.pawnKey == 0) {
            // A separate accumulator keeps whatever acc already holds out of the stored entry.
            Accumulator<false> local;
            const Bitboard passed = pawnTerms(b, local);
            e = PawnEntry{b.pawnKey, local.mg, local.eg, passed};
        }
        acc.mg += e.mg;
        acc.eg += e.eg;
        return e.passed;
    }
}

template <bool TRACE>
void evaluateSide(const Board& b, int c, const PieceTargets& t, Bitboard passedPawns, Accumulator<TRACE>& acc) {
    const Bitboard* attackedBy = t.attackedBy;
    const int sign = c == WHITE ? 1 : -1;
    const int them = c ^ 1;
    const Bitboard own = b.occ[c];
    const Bitboard ownPawns = b.pieces[c][PAWN], theirPawns = b.pieces[them][PAWN];
    const Bitboard theirPawnAttacks = pawnAttackSet(theirPawns, them);
    // Squares with enemy pieces remain, so captures count as mobility; squares held by own pieces
    // or hit by enemy pawns do not.
    const Bitboard mobilityArea = ~own & ~theirPawnAttacks;
    const int theirKing = kingSquare(b, them);
    const Bitboard kingZone = kingAttacks[theirKing] | (1ULL << theirKing);

    // Material and squares.
    for (int p = PAWN; p <= KING; p++) {
        Bitboard set = b.pieces[c][p];
        while (set) {
            const int s = popLsb(set);
            acc.add(F_MATERIAL + p - 1, sign);
            acc.add(F_PST + (p - 1) * 64 + relativeSquare(c, s), sign);
        }
    }

    // Passed pawns: the way ahead and the kings' distances.
    Bitboard passed = passedPawns & ownPawns;
    while (passed) {
        const int s = popLsb(passed);
        const int rank = relativeRank(c, s);
        const int stop = c == WHITE ? s + 8 : s - 8;
        // A piece of either colour in front, own ones included, denies this bonus.
        if (!(frontSpan[c][s] & b.all)) acc.add(F_PASSED_FREE + rank, sign);
        acc.add(F_PASSED_OWN_KING + distance(stop, kingSquare(b, c)), sign);
        acc.add(F_PASSED_THEIR_KING + distance(stop, theirKing), sign);
    }

    // Pieces: mobility, attacks near the enemy king, threats from pawns.
    static const int mobilityBase[7] = {0, 0, F_MOB_KNIGHT, F_MOB_BISHOP, F_MOB_ROOK, F_MOB_QUEEN, 0};
    const Bitboard ownPawnAttacks = pawnAttackSet(ownPawns, c);
    const Bitboard theirMajors = b.pieces[them][ROOK] | b.pieces[them][QUEEN];
    int kingAttackers = 0;
    for (int i = 0; i < t.count[c]; i++) {
        const int p = t.piece[c][i], s = t.square[c][i];
        const Bitboard targets = t.targets[c][i];
        // The count itself selects the weight: a knight with 3 usable squares adds F_MOB_KNIGHT +
        // 3 once. A knight reaches at most 8 squares and a queen 27, hence 9 and 28 weights.
        acc.add(mobilityBase[p] + popCount(targets & mobilityArea), sign);
        const int zone = popCount(targets & kingZone);
        if (zone) {
            // Scored per square: a rook hitting 3 squares of the zone adds 3 to F_KING_ATTACK + 2.
            // A square hit by two pieces counts for both.
            acc.add(F_KING_ATTACK + p - KNIGHT, sign, zone);
            kingAttackers++;
        }
        if ((1ULL << s) & theirPawnAttacks) acc.add(F_PAWN_THREAT, sign);
        // The list starts at KNIGHT, so this means knights and bishops.
        if (p <= BISHOP) {
            if (targets & theirMajors) acc.add(F_MINOR_THREAT, sign);
            if (((1ULL << s) & ownPawnAttacks) && !(outpostSpan[c][s] & theirPawns) && relativeRank(c, s) >= 3)
                acc.add(F_OUTPOST, sign);
            if (p == BISHOP)
                acc.add(F_BISHOP_PAWNS, sign,
                        popCount(ownPawns & (((1ULL << s) & LIGHT_SQUARES) ? LIGHT_SQUARES : ~LIGHT_SQUARES)));
        }
        if (p == ROOK) {
            const Bitboard file = fileMask[s & 7];
            if (!(file & (ownPawns | theirPawns)))
                acc.add(F_ROOK_OPEN, sign);
            else if (!(file & ownPawns))
                acc.add(F_ROOK_SEMI_OPEN, sign);
            if (relativeRank(c, s) == 6) acc.add(F_ROOK_SEVENTH, sign);
        }
    }
    // Five or more attackers share the last weight, and having none scores the first.
    acc.add(F_KING_ATTACKERS + (kingAttackers < 5 ? kingAttackers : 5), sign);
    if (popCount(b.pieces[c][BISHOP]) >= 2) acc.add(F_BISHOP_PAIR, sign);

    // Own pieces (not pawns or king) attacked by the enemy and not defended.
    const Bitboard pieces = own & ~ownPawns & ~b.pieces[c][KING];
    const int hanging = popCount(pieces & attackedBy[them] & ~attackedBy[c]);
    if (hanging) acc.add(F_HANGING, sign, hanging);

    // The pawns in front of the own king.
    const int king = kingSquare(b, c);
    const int kf = king & 7;
    const Bitboard files = fileMask[kf] | adjacentFiles[kf];
    const int kr = king >> 3;
    const int near = c == WHITE ? kr + 1 : kr - 1;
    const int far = c == WHITE ? kr + 2 : kr - 2;
    // The rank test also guards the shift: with a white king on rank 8, near is 8 and the shift
    // would be by 64 bits.
    if (near >= 0 && near < 8) acc.add(F_SHIELD_NEAR, sign, popCount(ownPawns & files & (0xFFULL << (8 * near))));
    if (far >= 0 && far < 8) acc.add(F_SHIELD_FAR, sign, popCount(ownPawns & files & (0xFFULL << (8 * far))));
    if (!(fileMask[kf] & ownPawns)) acc.add(F_KING_OPEN_FILE, sign);
}

template <bool TRACE>
int evaluateWhite(const Board& b, int* count, int& phaseOut) {
    if (!tablesReady) buildTables();
    Accumulator<TRACE> acc;
    acc.count = count;
    PieceTargets targets;
    attackMaps(b, targets);
    const Bitboard passed = pawnStructure<TRACE>(b, acc);
    // Needs the finished maps of both sides, since hanging pieces are found by comparing the two
    // attackedBy sets.
    evaluateSide<TRACE>(b, WHITE, targets, passed, acc);
    evaluateSide<TRACE>(b, BLACK, targets, passed, acc);
    acc.add(F_TEMPO, b.side == WHITE ? 1 : -1);
    int phase = 0;
    for (int p = KNIGHT; p <= QUEEN; p++) phase += PHASE_WEIGHT[p] * popCount(b.pieces[0][p] | b.pieces[1][p]);
    // Promotions can push the sum past 24, which would make the end-game share negative.
    if (phase > 24) phase = 24;
    phaseOut = phase;
    // With mg 60, eg 30 and phase 12 this gives (720 + 360) / 24 = 45.
    return (acc.mg * phase + acc.eg * (24 - phase)) / 24;
}

}  // namespace

void clearPawnTable() {
    // Reaches the calling thread's table alone.
    for (PawnEntry& e : pawnTable) e = PawnEntry{};
}

void setDefaultWeights() {
    if (!tablesReady) buildTables();
    static const int valueMg[6] = {82, 337, 365, 477, 1025, 0};
    static const int valueEg[6] = {94, 281, 297, 512, 936, 0};
    for (int p = 0; p < 6; p++) {
        evalWeights[F_MATERIAL + p] = {valueMg[p], valueEg[p]};
        // The tables list rank 8 first; a square seen from its piece's side
        // (a1 = 0) is found by mirroring the rank.
        for (int s = 0; s < 64; s++) evalWeights[F_PST + p * 64 + s] = {PESTO_MG[p][s ^ 56], PESTO_EG[p][s ^ 56]};
    }
    // TERM_WEIGHTS starts at the first mobility weight, so its index is shifted by F_MOB_KNIGHT.
    for (int f = F_MOB_KNIGHT; f < F_COUNT; f++) evalWeights[f] = TERM_WEIGHTS[f - F_MOB_KNIGHT];
    clearPawnTable();
}

int evaluate(const Board& b) {
    if (nnue::netEnabled) return nnue::evaluate(b);
    int phase;
    const int white = evaluateWhite<false>(b, nullptr, phase);
    // evaluateWhite scores from White's side, so the sign turns when Black is to move.
    return b.side == WHITE ? white : -white;
}

int evaluateTrace(const Board& b, EvalTrace& trace) {
    // add accumulates into the counts, so a reused trace must start from zero. The net is not
    // consulted here, even when enabled, and the result stays on White's side.
    for (int& n : trace.count) n = 0;
    return evaluateWhite<true>(b, trace.count, trace.phase);
}

}  // namespace korvel::strong
