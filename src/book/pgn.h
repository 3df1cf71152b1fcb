// The PGN game log and reader.
#pragma once
#include <cstdio>

#include "position/movelist.h"

namespace korvel {

void writeGameLog(const MoveList& gameMoves);
// 1 when a result token ended the game, 0 at end of file.
int readPgnGame(FILE* file, MoveList& gameMoves);

}  // namespace korvel
