// Forsyth-Edwards Notation read onto the lean board (tests, perft, and the
// replay of a game from its set-up position).
#pragma once
#include "strong/board.h"

namespace korvel::strong {

constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// False (the board then undefined) when the text is no playable position.
bool loadLeanFen(Board& b, const char* fen);

}  // namespace korvel::strong
