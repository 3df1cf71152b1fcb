// The PGN game log and reader.
#pragma once
#include <cstdio>

#include "position/movelist.h"

namespace korvel {

void writeGameLog(const MoveList& gameMoves);
// Reads the next game into the list (newest move first), playing it on the
// position. 1 when a game was read: ended by a result token, by the tag
// section of the next game, or by the end of the file after its moves;
// 0 when no game is left.
int readPgnGame(FILE* file, MoveList& gameMoves);
// The counting pass over a PGN file: "Please Wait... " and a mark per game
// read ("*" odd, "." even), then "\n\n"; "PGN File Does not exist\n" when it
// cannot be opened. Returns the number of games.
int countPgnGames(const char* fileName);
// Set by readPgnGame: 1 when the game read began from its [FEN] tag.
extern int pgnGameFromFen;

}  // namespace korvel
