// The strong engine at the console and under xboard: its move, hint,
// analysis, the ab search, the FEN test and its bench.
#pragma once
#include "position/movelist.h"
#include "strong/board.h"
#include "strong/strong.h"

namespace korvel {

enum class StrongMode {
    Play,      // the engine's move: the clock, st or searchtime
    Hint,      // searchtime, else until input waits
    Analysis,  // as Hint, with the closing "Best move is" line
    FenTest,   // searchtime a position, book never used; the Best move line
};

// The book first (in play), then the strong search of the game's position.
// fromRow -1 when the side to move has no move.
Move strongRootSearch(const MoveList& gameMoves, StrongMode mode);
// The FEN test's search: a position alone, no book.
Move strongFenTestSearch(const MoveList& gameMoves);
// A search of searchDepth plies in the window alpha..beta, reported as the
// classic ab command reports it.
void strongAbSearch(int alpha, int beta);
// Fixed-depth searches of a set of positions; prints each result, the total
// node count (its signature) and the speed.
void strongBench(int depth);
// The strong board of the game: position, earlier keys, fifty-move count.
void fillStrongBoard(strong::Board& b, const MoveList& gameMoves);
// The game's move for a lean move of the position on the board.
Move gameMoveOf(strong::SMove m);
// Time kept back on every move for the front end's lag and our own start.
constexpr int MOVE_OVERHEAD_MS = 30;
// A clock that holds nothing (0 or less) while each move brings an
// increment larger than the time kept back: the front end gives only the
// increment (xboard "level 40 0 2", UCI "go wtime 0 winc 2000"), and a move
// may take that increment less the overhead.
bool incrementOnlyClock(int clockMs, int incrementMs, int overheadMs = MOVE_OVERHEAD_MS);
// The engine's clock as the front end gave it (time, level), for the
// budget: a clock of 0 counts as holding only the increment when the level
// gave no base time (level 40 0 2); in a game with a base time it is a
// clock run out (under the centisecond time reports), 1 ms.
int frontEndClock();
// The millisecond budgets of a move under the clock: soft (no new
// iteration) and hard (stop at once), overheadMs kept back. On an
// increment-only clock: hard the increment less overheadMs, soft half that.
void strongClockBudget(int clockMs, int incrementMs, int movesLeft, int& softMs, int& hardMs,
                       int overheadMs = MOVE_OVERHEAD_MS);
// A finished iteration as front ends read thinking output: depth, score
// (mates as 100000 + N), centiseconds, nodes, the line in algebraic
// notation played out on the game's board. Flushed.
void printFrontEndLine(const strong::SearchInfo& info);
// Sets the playing level (playingElo): 0 or less plays at full strength,
// anything else is brought into the scale and played by the strong engine.
void setPlayingElo(int elo);
// Applies the table size asked for (hash / memory) before a search.
void applyHashSize();

}  // namespace korvel
