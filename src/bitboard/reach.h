// Fast gathering of occupancy bytes, and the reach of sliding pieces built
// on the line and diagonal tables of bitboard.h. The tables here are filled
// before main() runs (they need nothing but constants).
#pragma once
#include <cstdint>

#include "bitboard/bitboard.h"

namespace korvel {

struct DiagonalInfo {
    Bitboard maskA1H8, maskA8H1;
    int shiftA1H8;  // column of the lowest square of the a1-h8 diagonal
    int shiftA8H1;  // 7 - column of the lowest square of the a8-h1 diagonal
};
extern DiagonalInfo diagInfo[64];
extern uint8_t reverseByte[256];
extern Bitboard fileSpread[256];  // bit k of the byte -> square 8k

constexpr Bitboard FILE_A_MASK = 0x0101010101010101ULL;

// Collapses the squares of b to one byte, bit = column (each diagonal has
// at most one square per column).
inline int collapseColumns(Bitboard b) { return (int)((b * FILE_A_MASK) >> 56); }

inline int fastRowOccupancy(Bitboard b, int row) { return (int)((b >> (8 * row)) & 0xFF); }

inline int fastFileOccupancy(Bitboard b, int col) {
    return (int)((((b >> col) & FILE_A_MASK) * 0x0102040810204080ULL) >> 56);
}

inline int fastDiagA1H8(Bitboard b, int s) {
    return collapseColumns(b & diagInfo[s].maskA1H8) >> diagInfo[s].shiftA1H8;
}

inline int fastDiagA8H1(Bitboard b, int s) {
    return reverseByte[collapseColumns(b & diagInfo[s].maskA8H1)] >> diagInfo[s].shiftA8H1;
}

// Destinations of a bishop / rook on s: empty squares up to and including
// the first opponent piece, short of the first own piece.
inline Bitboard bishopReach(int s, Bitboard own, Bitboard opp) {
    return (diagAttacksA1H8[s][fastDiagA1H8(opp, s)] & diagMovesA1H8[s][fastDiagA1H8(own, s)]) |
           (diagAttacksA8H1[s][fastDiagA8H1(opp, s)] & diagMovesA8H1[s][fastDiagA8H1(own, s)]);
}

inline Bitboard rookReach(int s, Bitboard own, Bitboard opp) {
    const int r = s >> 3, f = s & 7;
    Bitboard rowReach = (lineMoves[f][fastRowOccupancy(own, r)] & lineAttacks[f][fastRowOccupancy(opp, r)]) << (8 * r);
    Bitboard x = lineMoves[r][fastFileOccupancy(own, f)] & lineAttacks[r][fastFileOccupancy(opp, f)];
    return rowReach | (fileSpread[x] << f);
}

// Squares seen from s along diagonals / lines up to the first occupied
// square of occ, that square included.
inline Bitboard diagonalSight(int s, Bitboard occ) {
    return diagAttacksA1H8[s][fastDiagA1H8(occ, s)] | diagAttacksA8H1[s][fastDiagA8H1(occ, s)];
}

inline Bitboard lineSight(int s, Bitboard occ) {
    const int r = s >> 3, f = s & 7;
    return (lineAttacks[f][fastRowOccupancy(occ, r)] << (8 * r)) | (fileSpread[lineAttacks[r][fastFileOccupancy(occ, f)]] << f);
}

}  // namespace korvel
