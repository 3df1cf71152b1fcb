// Endgame tablebases in the Syzygy format (.rtbw win/draw/loss, .rtbz
// distance to zeroing), probed on the strong engine's lean board.
//
// Probeable: syzygyProbeable(b) - no castling rights and at most
// syzygyMaxPieces() men, kings included. The tables know nothing of the
// fifty-move count: probeWdl answers as if it were zero. An en passant
// right on the board is taken into account. The board is used to make
// and take back captures and is left exactly as it was (each search
// thread probes on its own board). *ok false: no answer (a table needed
// is missing or unusable, the board is not probeable); the value is then 0.
// Cost: probeWdl makes the captures (and their recaptures) and decodes
// one block of each table reached, 3-7 us once the pages are in memory;
// probeDtz may also try every move once, 10-70 us (5 men).
// The first probe of a table maps and checks it (under a lock); later
// probes take no lock. Nothing here prints: problems wait in
// syzygyTakeProblems() for the caller to show.
#pragma once
#include <string>
#include <vector>

#include "strong/board.h"

namespace korvel::syzygy {

// Replaces the tables in use by those of the folders in `paths` (separated
// by ':'; empty: none). Returns how many win/draw/loss tables were found.
// A folder that cannot be read is a problem (below) unless `folders` is
// given: then it is named there, beside the count of folders read. Call it
// only while no probe runs.
struct SyzygyFolders {
    int read = 0;
    std::vector<std::string> unread;
};
int syzygyInit(const std::string& paths, SyzygyFolders* folders = nullptr);
int syzygyMaxPieces();  // 0 without tables
bool syzygyProbeable(const strong::Board& b);
// The problems met since the last call (an unreadable folder, a damaged,
// truncated or missing table), each once, as one line of text.
std::vector<std::string> syzygyTakeProblems();

// Win/draw/loss for the side to move: 2 win, 1 win that the fifty-move
// rule turns into a draw, 0 draw, -1 loss that it saves, -2 loss.
int probeWdl(strong::Board& b, bool* ok);
// Plies to the next capture or pawn move under best play, signed by the
// result (positive: the side to move wins), 0 for a draw; beyond +-100
// for the results the fifty-move rule turns into draws (1, -1 above).
// Where a table keeps distances in moves, the value may be one ply off
// either way; -1: mated.
int probeDtz(strong::Board& b, bool* ok);

// The legal moves of the root ranked by the tables, with the board's
// fifty-move count and the repetitions since the last zeroing move taken
// into account. Play one of the moves with the highest rank: it wins when
// the position can be won (within the fifty-move rule when rule50) and
// does not lose a position that can be held.
constexpr int RANK_WIN = 1 << 18;
struct RootMove {
    strong::SMove move;  // in: a legal move of the board
    int rank;            // out: from -RANK_WIN to RANK_WIN, higher is better (one less: unknown)
    int wdl;             // out: the move's result for the side to move, as probeWdl's but with the
                         //      fifty-move count included; 1 and -1 are draws under the rule
                         //      (rule50), and given as 2 and -2 without it
    int dtz;             // out: plies from the root to the next zeroing move, signed (0 with WDL alone)
};
// By DTZ; false when a probe failed (then try rankRootMovesWdl).
bool rankRootMoves(strong::Board& b, bool rule50, RootMove* moves, int count);
// By WDL alone, when DTZ tables are missing: wins rank above draws, but a
// win may not be reached within the fifty-move rule by the search. A move
// into a table that is not here (an under-promotion, say) gets wdl
// UNKNOWN_WDL and ranks below every loss. The count of the moves ranked:
// with some unknown, a known win is still a win, but a known draw or loss
// says nothing of the moves left unknown.
constexpr int UNKNOWN_WDL = -3;
int rankRootMovesWdl(strong::Board& b, bool rule50, RootMove* moves, int count);

}  // namespace korvel::syzygy
