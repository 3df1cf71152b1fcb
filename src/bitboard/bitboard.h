// Square sets: the bitboard mirror of the position and the attack tables.
// Square n = 8 * row + column; bit n of a Bitboard stands for square n.
#pragma once
#include <cstdint>

namespace korvel {

using Bitboard = uint64_t;

extern Bitboard pieceBoard[7][2];  // [piece 1..6][colour]
extern Bitboard colourBoard[2];

extern Bitboard squareMask[64];
extern Bitboard rank1Mask, rank4Mask, rank5Mask, notFileA, notFileH;
extern Bitboard knightAttacks[64];
extern Bitboard kingAttacks[64];
extern Bitboard lineAttacks[8][256];
extern Bitboard lineMoves[8][256];
extern Bitboard diagAttacksA1H8[64][256];
extern Bitboard diagMovesA1H8[64][256];
extern Bitboard diagAttacksA8H1[64][256];
extern Bitboard diagMovesA8H1[64][256];

inline int squareIndex(int row, int col) { return 8 * row + col; }

void initBitboardTables();
void setInitialBitboards();
void rebuildBitboards();

int rowOccupancy(Bitboard b, int row);
int fileOccupancy(Bitboard b, int col);
int diagOccupancyA1H8(Bitboard b, int s);
int diagOccupancyA8H1(Bitboard b, int s);

// Squares 0..63 as "%i ", a line per row (a1..h1 first), then "\n\n".
void printBitboard(Bitboard b);
// Prints the 64 squares without the closing "\n\n".
void printBitboardSquares(Bitboard b);
// 1 when every square of every pieceBoard holds that piece and colour.
int compareBoards();
Bitboard pieceUnion(int colour);

}  // namespace korvel
