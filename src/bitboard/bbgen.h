// The bitboard move generator used inside the search.
#pragma once
#include "bitboard/bitboard.h"
#include "position/movelist.h"

namespace korvel {

// mode 0: pseudo-legal moves; mode 1: only moves that pass the check test.
void generateBitboardMoves(MoveList& list, int mode);
void addTargetMoves(int from, MoveList& list, Bitboard targets, int mode);
void addPawnTargets(int kind, MoveList& list, Bitboard targets, int mode);
void generatePawnMoves(MoveList& list, int mode);
void generateKingMoves(MoveList& list, int mode, int kingSquare);
void generateRookMoves(MoveList& list, int mode, int square);
void generateQueenMoves(MoveList& list, int mode, int square);

// The generator's own occupancy gathering; equal to bitboard.h's.
int gatheredFileOccupancy(Bitboard b, int col);
int gatheredDiagOccupancyA1H8(Bitboard b, int s);
int gatheredDiagOccupancyA8H1(Bitboard b, int s);

// The testgen timing: 2000 runs of each generator, three lines.
void testGenerators();

}  // namespace korvel
