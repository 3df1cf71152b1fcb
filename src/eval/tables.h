// Piece-square tables: every value already holds the piece's material.
#pragma once

namespace korvel {

// [colour][piece 0..6][row][column]; piece 0 is all zero.
extern const int basePieceSquareTables[2][7][8][8];
extern int pieceSquareTable[2][7][8][8];  // the working copy
extern const int centreTable[8][8];

extern int strongSide;          // WHITE at first, never reset
extern int endgameKingTables;   // cleared by a new game

void initEvalTables();
void computeMaterialSums();
void updateKingTables();
void installEndgameKingTables(int strong);

// (materialSum[WHITE] - materialSum[BLACK]) * 0.01 in single precision.
float posEdge();

}  // namespace korvel
