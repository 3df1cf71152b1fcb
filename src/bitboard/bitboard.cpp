/*
 * Keeps the position as 64-bit square sets and precomputes the attack tables that move generation
 * looks up. initBitboardTables fills squareMask first, since the starting sets and the knight,
 * king and diagonal tables are built from it. The sliding tables are indexed by a square or line
 * position plus an occupancy byte, which the occupancy functions gather with the same bit
 * numbering. rebuildBitboards copies pos.board into the sets, and compareBoards checks them
 * against it.
 */
#include "bitboard/bitboard.h"

#include "base/output.h"
#include "position/position.h"

namespace korvel {

Bitboard pieceBoard[7][2];
Bitboard colourBoard[2];

Bitboard squareMask[64];
Bitboard rank1Mask, rank4Mask, rank5Mask, notFileA, notFileH;
Bitboard knightAttacks[64];
Bitboard kingAttacks[64];
// In each sliding pair, Attacks includes the first occupied square and Moves stops short of it.
Bitboard lineAttacks[8][256];
Bitboard lineMoves[8][256];
Bitboard diagAttacksA1H8[64][256];
Bitboard diagMovesA1H8[64][256];
Bitboard diagAttacksA8H1[64][256];
Bitboard diagMovesA8H1[64][256];

namespace {

// The squares of the diagonal through s, lowest first; returns its length
// and s's position on it. step 9 for a1-h8, 7 for a8-h1.
int diagonalSquares(int s, int step, int squares[8], int* at) {
    // The row must change by exactly one per step, otherwise the walk has wrapped round the board
    // edge. With s = 16 and step 7 it goes down to 9 and 2, then up through 2, 9, 16 and stops
    // because 23 is still in row 2.
    int lowest = s;
    while (lowest - step >= 0 && (lowest - step) / 8 == lowest / 8 - 1) lowest -= step;
    int n = 0;
    for (int q = lowest;; q += step) {
        squares[n++] = q;
        if (q + step >= 64 || (q + step) / 8 != q / 8 + 1) break;
    }
    for (int k = 0; k < n; k++)
        if (squares[k] == s) *at = k;
    return n;
}

void buildDiagonalTables(int step, Bitboard attacks[64][256], Bitboard moves[64][256]) {
    for (int s = 0; s < 64; s++) {
        int sq[8], at = 0;
        int n = diagonalSquares(s, step, sq, &at);
        // Bit k of o is the k-th square from the low end. Bits at n and above and the bit of s
        // itself are never tested, so they don't affect the entry.
        for (int o = 0; o < 256; o++) {
            Bitboard a = 0, m = 0;
            for (int k = at - 1; k >= 0; k--) {
                // The square joins a before the blocker test and m only after it; this order is
                // the whole difference between the two tables.
                a |= squareMask[sq[k]];
                if (o & (1 << k)) break;
                m |= squareMask[sq[k]];
            }
            for (int k = at + 1; k < n; k++) {
                a |= squareMask[sq[k]];
                if (o & (1 << k)) break;
                m |= squareMask[sq[k]];
            }
            attacks[s][o] = a;
            moves[s][o] = m;
        }
    }
}

// Shares diagonalSquares with buildDiagonalTables, so bit k means the same square in both;
// changing the order in one place only would break the lookups.
int diagOccupancy(Bitboard b, int s, int step) {
    int sq[8], at = 0;
    int n = diagonalSquares(s, step, sq, &at);
    int o = 0;
    for (int k = 0; k < n; k++)
        if (b & squareMask[sq[k]]) o |= 1 << k;
    return o;
}

}  // namespace

void initBitboardTables() {
    for (int n = 0; n < 64; n++) squareMask[n] = (Bitboard)1 << n;
    rank4Mask = 0xFFULL << 24;
    rank5Mask = 0xFFULL << 32;
    notFileA = ~0x0101010101010101ULL;
    notFileH = ~0x8080808080808080ULL;
    rank1Mask = 0xFFULL;
    setInitialBitboards();

    // The column tests stop a jump from wrapping to the other side, the s tests keep the index
    // within 0..63. From square 0 only 17 and 10 remain.
    for (int s = 0; s < 64; s++) {
        int f = s % 8;
        Bitboard b = 0;
        if (f > 0 && s < 48) b |= squareMask[s + 15];
        if (f < 7 && s < 48) b |= squareMask[s + 17];
        if (f < 6 && s < 56) b |= squareMask[s + 10];
        if (f < 6 && s >= 8) b |= squareMask[s - 6];
        if (f < 7 && s >= 16) b |= squareMask[s - 15];
        if (f > 0 && s >= 16) b |= squareMask[s - 17];
        if (f > 1 && s >= 8) b |= squareMask[s - 10];
        if (f > 1 && s < 56) b |= squareMask[s + 6];
        knightAttacks[s] = b;
    }
    for (int s = 0; s < 64; s++) {
        int r = s / 8;
        Bitboard b = 0;
        // The row test drops wrapped steps: from 7, s + 1 is 8, which lies in row 1. The range
        // test must stay too, because -9 / 8 is -1 and would match row r - 1 for s = 0.
        auto add = [&](int t, int row) {
            if (t >= 0 && t < 64 && t / 8 == row) b |= squareMask[t];
        };
        add(s + 1, r);
        add(s - 1, r);
        add(s - 9, r - 1);
        add(s - 8, r - 1);
        add(s - 7, r - 1);
        add(s + 7, r + 1);
        add(s + 8, r + 1);
        add(s + 9, r + 1);
        kingAttacks[s] = b;
    }
    // One table serves rows and files: results are plain bytes that the user shifts or spreads
    // into place. For p = 3 and o = 0x40, a is 0x77 and m is 0x37.
    for (int p = 0; p < 8; p++) {
        for (int o = 0; o < 256; o++) {
            Bitboard a = 0, m = 0;
            for (int j = p + 1; j <= 7; j++) {
                a |= (Bitboard)1 << j;
                if (o & (1 << j)) break;
                m |= (Bitboard)1 << j;
            }
            for (int j = p - 1; j >= 0; j--) {
                a |= (Bitboard)1 << j;
                if (o & (1 << j)) break;
                m |= (Bitboard)1 << j;
            }
            lineAttacks[p][o] = a;
            lineMoves[p][o] = m;
        }
    }
    buildDiagonalTables(9, diagAttacksA1H8, diagMovesA1H8);
    buildDiagonalTables(7, diagAttacksA8H1, diagMovesA8H1);
}

void setInitialBitboards() {
    for (int p = 0; p < 7; p++) pieceBoard[p][0] = pieceBoard[p][1] = 0;
    pieceBoard[PAWN][WHITE] = 0xFFULL << 8;
    pieceBoard[PAWN][BLACK] = 0xFFULL << 48;
    pieceBoard[KNIGHT][WHITE] = squareMask[1] | squareMask[6];
    pieceBoard[KNIGHT][BLACK] = squareMask[57] | squareMask[62];
    pieceBoard[BISHOP][WHITE] = squareMask[2] | squareMask[5];
    pieceBoard[BISHOP][BLACK] = squareMask[58] | squareMask[61];
    pieceBoard[ROOK][WHITE] = squareMask[0] | squareMask[7];
    pieceBoard[ROOK][BLACK] = squareMask[56] | squareMask[63];
    pieceBoard[QUEEN][WHITE] = squareMask[3];
    pieceBoard[QUEEN][BLACK] = squareMask[59];
    pieceBoard[KING][WHITE] = squareMask[4];
    pieceBoard[KING][BLACK] = squareMask[60];
    colourBoard[WHITE] = 0xFFFFULL;
    colourBoard[BLACK] = 0xFFFFULL << 48;
}

// The sets are cleared first because the loop only adds bits, and the colour unions come last
// because they read the finished piece sets.
void rebuildBitboards() {
    for (int p = 0; p < 7; p++) pieceBoard[p][0] = pieceBoard[p][1] = 0;
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) {
            const Square& sq = pos.board[r][c];
            if (sq.piece != EMPTY) pieceBoard[sq.piece][sq.colour] |= squareMask[8 * r + c];
        }
    colourBoard[WHITE] = pieceUnion(WHITE);
    colourBoard[BLACK] = pieceUnion(BLACK);
}

int rowOccupancy(Bitboard b, int row) { return (int)((b >> (8 * row)) & rank1Mask); }

// Bit k stands for row k, matching the positions used by lineAttacks and lineMoves.
int fileOccupancy(Bitboard b, int col) {
    int o = 0;
    for (int k = 0; k < 8; k++)
        if (b & squareMask[col + 8 * k]) o |= 1 << k;
    return o;
}

int diagOccupancyA1H8(Bitboard b, int s) { return diagOccupancy(b, s, 9); }
int diagOccupancyA8H1(Bitboard b, int s) { return diagOccupancy(b, s, 7); }

void printBitboardSquares(Bitboard b) {
    for (int n = 0; n < 64; n++) {
        if (n > 0 && n % 8 == 0) out("\n");
        out("%i ", (b & squareMask[n]) ? 1 : 0);
    }
}

void printBitboard(Bitboard b) {
    printBitboardSquares(b);
    out("\n\n");
}

// Goes from set bits to the board, so empty piece sets also give 1; colourBoard is not consulted.
int compareBoards() {
    for (int p = 1; p <= 6; p++)
        for (int c = BLACK; c <= WHITE; c++)
            for (int n = 0; n < 64; n++)
                if (pieceBoard[p][c] & squareMask[n]) {
                    const Square& sq = pos.board[n / 8][n % 8];
                    if (sq.piece != p || sq.colour != c) return 0;
                }
    return 1;
}

Bitboard pieceUnion(int colour) {
    Bitboard b = 0;
    for (int p = 1; p <= 6; p++) b |= pieceBoard[p][colour];
    return b;
}

}  // namespace korvel
