// Forsyth-Edwards Notation read onto the lean board (tests, perft, and the
// replay of a game from its set-up position).
#pragma once
#include <string>

#include "strong/board.h"

namespace korvel::strong {

constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// False (the board then undefined) when the text is no playable position.
// For Chess960 (chess960 true) the castling field may name the rooks by
// file (Shredder-FEN, "HAha") or, as X-FEN, by K and Q for the outermost
// rook on that side of the king and by file letter for an inner one; a
// standard board takes K and Q for the corner rooks alone.
bool loadLeanFen(Board& b, const char* fen, bool chess960 = false);
// The board as FEN; the castling field written as X-FEN (KQkq for the
// outermost rooks, a file letter for an inner one).
std::string leanFen(const Board& b);

}  // namespace korvel::strong
