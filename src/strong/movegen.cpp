/*
 * Generates pseudo-legal moves from bitboards, checks and looks up single moves, and values
 * exchanges on a square. Moves come in a noisy and a quiet half that share the same pawn and piece
 * helpers and do not overlap; generateAll joins them. Whether the own king is left in check is
 * decided later by makeMove, so callers here try a move and take it back before trusting it. The
 * exchange functions work on occupancy copies and leave the board untouched.
 */
#include "strong/movegen.h"

#include <utility>

#include "position/position.h"

namespace korvel::strong {

// Indexed by piece code, so an empty target counts 0 without a special case. The king's 20000
// dwarfs the queen's 950, so no exchange can make giving him up worthwhile.
const int SEE_VALUE[7] = {0, 100, 320, 330, 500, 950, 20000};

namespace {

constexpr Bitboard RANK_1 = 0xFFULL, RANK_8 = 0xFFULL << 56;
constexpr Bitboard RANK_3 = 0xFFULL << 16, RANK_6 = 0xFFULL << 40;
constexpr Bitboard FILE_A = 0x0101010101010101ULL, FILE_H = FILE_A << 7;

inline void add(MoveArray& list, int from, int to, int kind = QUIET) {
    list.moves[list.count++] = makeSMove(from, to, kind);
}

// The noisy pass gives the queen and the quiet pass the other three, so both passes together give
// four promotions and none twice.
inline void addPromotions(MoveArray& list, int from, int to, bool noisy) {
    if (noisy) {
        add(list, from, to, PROMO_Q);
    } else {
        add(list, from, to, PROMO_N);
        add(list, from, to, PROMO_R);
        add(list, from, to, PROMO_B);
    }
}

// Occupancy matters for the sliders alone. Pawns must not be passed in: they would fall to the
// default and get the king's squares.
inline Bitboard pieceTargets(int piece, int s, Bitboard occ) {
    switch (piece) {
    case KNIGHT: return knightAttacks[s];
    case BISHOP: return bishopAttacks(s, occ);
    case ROOK: return rookAttacks(s, occ);
    case QUEEN: return bishopAttacks(s, occ) | rookAttacks(s, occ);
    default: return kingAttacks[s];
    }
}

// Pawn moves. Noisy: captures, en passant and every move to the last rank
// (queen promotions; the under-promotions follow with the quiet moves).
void pawnMoves(const Board& b, MoveArray& list, bool noisy) {
    const int us = b.side;
    const Bitboard pawns = b.pieces[us][PAWN];
    const Bitboard empty = ~b.all, enemy = b.occ[us ^ 1];
    const Bitboard lastRank = us == WHITE ? RANK_8 : RANK_1;
    const int up = us == WHITE ? 8 : -8;
    // One-step targets, the last rank included; the origin is found again by subtracting up. A
    // white pawn on e2 is 12, its target 20, and 20 - 8 gives 12.
    Bitboard one = us == WHITE ? (pawns << 8) & empty : (pawns >> 8) & empty;
    Bitboard promo = one & lastRank;
    while (promo) {
        const int to = popLsb(promo);
        addPromotions(list, to - up, to, noisy);
    }
    if (noisy) {
        // The edge file is masked off before the shift, or pawns would wrap round the board: a2 is
        // 8, and 8 + 7 = 15 is h2.
        Bitboard left = us == WHITE ? ((pawns & ~FILE_A) << 7) & enemy : ((pawns & ~FILE_A) >> 9) & enemy;
        Bitboard right = us == WHITE ? ((pawns & ~FILE_H) << 9) & enemy : ((pawns & ~FILE_H) >> 7) & enemy;
        const int leftStep = us == WHITE ? 7 : -9, rightStep = us == WHITE ? 9 : -7;
        while (left) {
            const int to = popLsb(left);
            if ((1ULL << to) & lastRank) {
                addPromotions(list, to - leftStep, to, true);
            } else {
                add(list, to - leftStep, to);
            }
        }
        while (right) {
            const int to = popLsb(right);
            if ((1ULL << to) & lastRank) {
                addPromotions(list, to - rightStep, to, true);
            } else {
                add(list, to - rightStep, to);
            }
        }
        if (b.ep >= 0) {
            // The pawns that can take on a square stand where an enemy pawn on that square would
            // attack. For White and b.ep on d6 that is c5 and e5.
            Bitboard takers = pawnAttacks[us ^ 1][b.ep] & pawns;
            while (takers) add(list, popLsb(takers), b.ep, EN_PASSANT);
        }
    } else {
        // Under-promotions by capture go with the quiet moves.
        Bitboard left = us == WHITE ? ((pawns & ~FILE_A) << 7) & enemy : ((pawns & ~FILE_A) >> 9) & enemy;
        Bitboard right = us == WHITE ? ((pawns & ~FILE_H) << 9) & enemy : ((pawns & ~FILE_H) >> 7) & enemy;
        left &= lastRank;
        right &= lastRank;
        const int leftStep = us == WHITE ? 7 : -9, rightStep = us == WHITE ? 9 : -7;
        while (left) {
            const int to = popLsb(left);
            addPromotions(list, to - leftStep, to, false);
        }
        while (right) {
            const int to = popLsb(right);
            addPromotions(list, to - rightStep, to, false);
        }
        // One-step moves to the last rank were already added as promotions above.
        Bitboard single = one & ~lastRank;
        // A one-step target on the third rank (the sixth for Black) proves that the pawn is on its
        // starting rank and the square in front is empty, so just the second square needs testing:
        // e2 gives 20, then 28.
        Bitboard twice = us == WHITE ? ((one & RANK_3) << 8) & empty : ((one & RANK_6) >> 8) & empty;
        while (single) {
            const int to = popLsb(single);
            add(list, to - up, to);
        }
        while (twice) {
            const int to = popLsb(twice);
            add(list, to - 2 * up, to, DOUBLE_PUSH);
        }
    }
}

// The targets choose the kind of move: enemy pieces for captures, empty squares for quiet moves.
// Sliders are still blocked by every piece on the board, whatever the targets.
void pieceMoves(const Board& b, MoveArray& list, Bitboard targets) {
    const int us = b.side;
    for (int piece = KNIGHT; piece <= KING; piece++) {
        Bitboard from = b.pieces[us][piece];
        while (from) {
            const int s = popLsb(from);
            Bitboard to = pieceTargets(piece, s, b.all) & targets;
            while (to) add(list, s, popLsb(to));
        }
    }
}

// The squares of a rank from a to b, both included.
inline Bitboard span(int a, int b) {
    if (a > b) std::swap(a, b);
    // The first mask keeps bits up to b, the second bits from a: 4 and 6 give squares 4, 5 and 6.
    // Without the swap, a reversed pair would give an empty set. Equal ends give one square.
    return (~0ULL >> (63 - b)) & (~0ULL << a);
}

// Chess960: every square the king and the rook pass or land on is empty
// but for these two, and no square of the king's way (its own included) is
// attacked; makeMove still refuses a king the moved rook no longer shields.
void castlingMoves960(const Board& b, MoveArray& list, int rights) {
    const int us = b.side, them = us ^ 1;
    const int k = kingSquare(b, us), rank = us == WHITE ? 0 : 56;
    for (int right : {WHITE_SHORT, WHITE_LONG}) {
        // Black's rights are White's shifted up by two bits.
        const int r = us == WHITE ? right : right << 2;
        if (!(rights & r)) continue;
        const int rook = b.castleRook[castleRightIndex(r)];
        const bool isShort = right == WHITE_SHORT;
        const int kingTo = rank + (isShort ? 6 : 2), rookTo = rank + (isShort ? 5 : 3);
        // King and rook may cross or land on each other's squares, so neither counts as an
        // obstacle. With a king on b1 and a rook on a1, c1 and d1 must be empty.
        const Bitboard others = b.all & ~(1ULL << k) & ~(1ULL << rook);
        if (others & (span(k, kingTo) | span(rook, rookTo))) continue;
        bool safe = true;
        for (Bitboard way = span(k, kingTo); way && safe;) safe = !squareAttacked(b, popLsb(way), them);
        if (safe) add(list, k, kingTo, CASTLE);
    }
}

void castlingMoves(const Board& b, MoveArray& list) {
    const int us = b.side, them = us ^ 1;
    const int rights = b.castle & (us == WHITE ? (WHITE_SHORT | WHITE_LONG) : (BLACK_SHORT | BLACK_LONG));
    if (!rights) return;
    if (b.chess960) {
        castlingMoves960(b, list, rights);
        return;
    }
    const int k = us == WHITE ? 4 : 60;
    // A king in check may not castle on either wing, so this is tested once for both.
    if (squareAttacked(b, k, them)) return;
    // Castling needs empty squares between king and rook and an unattacked
    // path for the king.
    if ((rights & (WHITE_SHORT | BLACK_SHORT)) && !(b.all & (3ULL << (k + 1))) && !squareAttacked(b, k + 1, them))
        add(list, k, k + 2, CASTLE);
    // Three squares must be empty, b, c and d, but the attack test covers d alone: the rook passes
    // b, the king does not. An attack on the king's target square is left to makeMove.
    if ((rights & (WHITE_LONG | BLACK_LONG)) && !(b.all & (7ULL << (k - 3))) && !squareAttacked(b, k - 1, them))
        add(list, k, k - 2, CASTLE);
}

}  // namespace

void generateNoisy(const Board& b, MoveArray& list) {
    list.count = 0;
    pawnMoves(b, list, true);
    pieceMoves(b, list, b.occ[b.side ^ 1]);
}

// Quiet is not the same as capturing nothing: under-promotions that capture are in this list too.
// A caller that wants every move must use both halves.
void generateQuiet(const Board& b, MoveArray& list) {
    list.count = 0;
    pawnMoves(b, list, false);
    pieceMoves(b, list, ~b.all);
    castlingMoves(b, list);
}

// The helpers are called directly because generateNoisy and generateQuiet each reset the count,
// and the second would discard the first's moves. Noisy moves come first.
void generateAll(const Board& b, MoveArray& list) {
    list.count = 0;
    pawnMoves(b, list, true);
    pieceMoves(b, list, b.occ[b.side ^ 1]);
    pawnMoves(b, list, false);
    pieceMoves(b, list, ~b.all);
    castlingMoves(b, list);
}

// Stops at the first move that makeMove accepts. The board is changed for a moment and restored,
// hence the non-const reference; a refused move is not unmade.
bool hasLegalMove(Board& b) {
    MoveArray list;
    generateAll(b, list);
    for (int i = 0; i < list.count; i++)
        if (makeMove(b, list.moves[i])) {
            unmakeMove(b);
            return true;
        }
    return false;
}

// A Chess960 king may castle onto its own rook's square: no capture.
bool isCapture(const Board& b, SMove m) {
    return (b.piece[moveTo(m)] != 0 && moveKind(m) != CASTLE) || moveKind(m) == EN_PASSANT;
}

// Judges a move against this board without building the full list, so it can be asked about a move
// that was made for another position. Like the generators, it leaves a king exposed to check to
// makeMove.
bool isPseudoLegal(const Board& b, SMove m) {
    if (m == NO_MOVE) return false;
    const int from = moveFrom(m), to = moveTo(m), kind = moveKind(m);
    const int us = b.side;
    if (!b.piece[from] || b.colour[from] != us) return false;
    const int piece = b.piece[from];
    if (kind == CASTLE) {
        if (piece != KING) return false;
        // Castling has the most conditions, so the move is looked up among those castlingMoves
        // gives instead of repeating the rules here.
        MoveArray list;
        castlingMoves(b, list);
        for (int i = 0; i < list.count; i++)
            if (list.moves[i] == m) return true;
        return false;
    }
    // Castling has returned before this, as a Chess960 king may land on its own rook's square,
    // which this test would refuse.
    if (b.piece[to] && (b.colour[to] == us || b.piece[to] == KING)) return false;
    if (piece == PAWN) {
        const int up = us == WHITE ? 8 : -8;
        const bool last = (to >> 3) == (us == WHITE ? 7 : 0);
        // A pawn move must be a promotion exactly when it reaches the last rank: e7 to e8 as a
        // QUIET move is refused, and so is e2 to e3 as a promotion.
        if (last != (kind >= PROMO_N)) return false;
        if (kind == EN_PASSANT) return to == b.ep && (pawnAttacks[us][from] & (1ULL << to));
        if (kind == DOUBLE_PUSH)
            return (from >> 3) == (us == WHITE ? 1 : 6) && to == from + 2 * up && !b.piece[from + up] && !b.piece[to];
        if (kind != QUIET && kind < PROMO_N) return false;
        if (to == from + up) return !b.piece[to];
        // A diagonal step needs a piece to take; own pieces and kings were ruled out above.
        return (pawnAttacks[us][from] & (1ULL << to)) && b.piece[to];
    }
    if (kind != QUIET) return false;
    return (pieceTargets(piece, from, b.all) & (1ULL << to)) != 0;
}

SMove findMove(Board& b, int from, int to, int promote) {
    MoveArray list;
    generateAll(b, list);
    for (int i = 0; i < list.count; i++) {
        const SMove m = list.moves[i];
        // The promotion piece must match as well, with 0 for none, since four promotions share the
        // same two squares.
        if (moveFrom(m) != from || moveTo(m) != to || promoPiece(m) != promote) continue;
        if (!makeMove(b, m)) return NO_MOVE;
        unmakeMove(b);
        return m;
    }
    return NO_MOVE;
}

SMove findWrittenMove(Board& b, int from, int to, int promote) {
    if (!b.chess960) return findMove(b, from, to, promote);
    MoveArray list;
    generateAll(b, list);
    for (int i = 0; i < list.count; i++) {
        const SMove m = list.moves[i];
        // From and to can be ambiguous in Chess960: a king on f1 reaches g1 by a plain step or by
        // castling short. Comparing the square from writtenTo, not moveTo, is what lets the
        // notation tell them apart.
        if (moveFrom(m) != from || writtenTo(b, m) != to || promoPiece(m) != promote) continue;
        if (!makeMove(b, m)) return NO_MOVE;
        unmakeMove(b);
        return m;
    }
    return NO_MOVE;
}

// The swap list: each side in turn recaptures on the square with its least
// valuable attacker, and may stop when going on would lose.
int seeValue(const Board& b, SMove m) {
    const int from = moveFrom(m), to = moveTo(m);
    int gain[32];
    int d = 0;
    Bitboard occ = b.all;
    int captured = moveKind(m) == EN_PASSANT ? PAWN : b.piece[to];
    int attackerPiece = b.piece[from];
    gain[0] = SEE_VALUE[captured];
    if (promoPiece(m)) {
        // A promotion gains the new piece less the pawn, and the new piece is what can be retaken.
        // A queen promotion on an empty square starts at 950 - 100 = 850.
        gain[0] += SEE_VALUE[promoPiece(m)] - SEE_VALUE[PAWN];
        attackerPiece = promoPiece(m);
    }
    // The pawn taken en passant stands one rank behind the target, and removing it may open a line
    // to the square.
    if (moveKind(m) == EN_PASSANT) occ ^= 1ULL << (b.side == WHITE ? to - 8 : to + 8);
    occ ^= 1ULL << from;
    // The mover is gone from occ, so a slider behind it is found, while the final mask keeps the
    // mover itself out of the attackers.
    Bitboard attackers = attackersTo(b, to, occ) & occ;
    int side = b.side ^ 1;
    const Bitboard diag = b.pieces[0][BISHOP] | b.pieces[1][BISHOP] | b.pieces[0][QUEEN] | b.pieces[1][QUEEN];
    const Bitboard line = b.pieces[0][ROOK] | b.pieces[1][ROOK] | b.pieces[0][QUEEN] | b.pieces[1][QUEEN];
    while (d < 31) {
        const Bitboard mine = attackers & b.occ[side];
        if (!mine) break;
        int piece = PAWN;
        Bitboard which = 0;
        for (; piece <= KING; piece++) {
            which = mine & b.pieces[side][piece];
            if (which) break;
        }
        // The king may take only when nothing defends the square.
        if (piece == KING && (attackers & b.occ[side ^ 1])) break;
        d++;
        // What this capture wins, the piece now on the square, less what the other side had
        // gained. A queen taking a pawn guarded by a pawn gives 100, then 950 - 100 = 850.
        gain[d] = SEE_VALUE[attackerPiece] - gain[d - 1];
        attackerPiece = piece;
        occ ^= which & -which;
        // Sliders behind the piece that took join in.
        attackers |= (bishopAttacks(to, occ) & diag) | (rookAttacks(to, occ) & line);
        attackers &= occ;
        side ^= 1;
    }
    // Folds the list from the end, letting each side choose between stopping and taking. In the
    // queen's example -850 is below 100, so the result is -850.
    while (d > 0) {
        if (-gain[d] < gain[d - 1]) gain[d - 1] = -gain[d];
        d--;
    }
    return gain[0];
}

// The same exchange as seeValue, decided against a threshold: it stops as
// soon as one side cannot change the outcome any more.
bool seeAtLeast(const Board& b, SMove m, int threshold) {
    // Castling exchanges nothing, and the target may hold the own rook in Chess960, which must not
    // count as a victim.
    if (moveKind(m) == CASTLE) return threshold <= 0;
    const int from = moveFrom(m), to = moveTo(m);
    int nextVictim = promoPiece(m) ? promoPiece(m) : b.piece[from];
    int balance = SEE_VALUE[moveKind(m) == EN_PASSANT ? PAWN : b.piece[to]] - threshold;
    if (promoPiece(m)) balance += SEE_VALUE[promoPiece(m)] - SEE_VALUE[PAWN];
    // Even with no recapture the move falls short of the threshold.
    if (balance < 0) return false;
    balance -= SEE_VALUE[nextVictim];
    // Even if the moved piece is lost for nothing the threshold is met. A pawn taking a knight at
    // threshold 0 gives 320 - 100 = 220, with no need to look for attackers.
    if (balance >= 0) return true;
    Bitboard occ = (b.all ^ (1ULL << from)) | (1ULL << to);
    if (moveKind(m) == EN_PASSANT) occ ^= 1ULL << (b.side == WHITE ? to - 8 : to + 8);
    Bitboard attackers = attackersTo(b, to, occ) & occ;
    const Bitboard diag = b.pieces[0][BISHOP] | b.pieces[1][BISHOP] | b.pieces[0][QUEEN] | b.pieces[1][QUEEN];
    const Bitboard line = b.pieces[0][ROOK] | b.pieces[1][ROOK] | b.pieces[0][QUEEN] | b.pieces[1][QUEEN];
    int colour = b.side ^ 1;
    for (;;) {
        const Bitboard mine = attackers & b.occ[colour];
        if (!mine) break;
        Bitboard which = 0;
        for (nextVictim = PAWN; nextVictim <= KING; nextVictim++) {
            which = mine & b.pieces[colour][nextVictim];
            if (which) break;
        }
        occ ^= which & -which;
        // A capture can uncover a slider just along the line it was made on: pawns and bishops
        // open diagonals, rooks files and ranks, queens either. A knight opens none.
        if (nextVictim == PAWN || nextVictim == BISHOP || nextVictim == QUEEN) attackers |= bishopAttacks(to, occ) & diag;
        if (nextVictim == ROOK || nextVictim == QUEEN) attackers |= rookAttacks(to, occ) & line;
        attackers &= occ;
        colour ^= 1;
        // The view changes to the other side, and the extra 1 makes an exact tie with the
        // threshold count as met. A rook taking a guarded pawn at threshold 0 goes from 100 - 500
        // = -400 to 400 - 1 - 100 = 299 for the defender, who has then succeeded.
        balance = -balance - 1 - SEE_VALUE[nextVictim];
        if (balance >= 0) {
            // The king may take only when nothing defends the square.
            if (nextVictim == KING && (attackers & b.occ[colour])) colour ^= 1;
            break;
        }
    }
    // The loop ends with colour set to the side that has run out of useful captures, so the move
    // meets the threshold when that is the opponent.
    return b.side != colour;
}

// Counts the legal move sequences of the given length, which checks generator, makeMove and
// unmakeMove together: the usual starting position gives 20 at depth 1 and 400 at depth 2. At the
// last ply moves are still made, to drop the illegal ones.
uint64_t perft(Board& b, int depth) {
    MoveArray list;
    generateAll(b, list);
    uint64_t n = 0;
    for (int i = 0; i < list.count; i++) {
        if (!makeMove(b, list.moves[i])) continue;
        n += depth <= 1 ? 1 : perft(b, depth - 1);
        unmakeMove(b);
    }
    return n;
}

}  // namespace korvel::strong
