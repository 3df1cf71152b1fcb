// Move ordering: the table move, good captures by victim and capture
// history, killers, the counter-move, quiet moves by their histories (the
// move's own, and after the one and two moves before it), then the losing
// captures. The same tables guide the search's reductions and pruning.
#pragma once
#include "strong/movegen.h"
#include "strong/strong.h"

namespace korvel::strong {

enum PickStage {
    STAGE_TT,
    STAGE_GEN_NOISY,
    STAGE_GOOD_CAPTURES,
    STAGE_KILLER1,
    STAGE_KILLER2,
    STAGE_COUNTER,
    STAGE_GEN_QUIET,
    STAGE_QUIETS,
    STAGE_BAD_CAPTURES,
    STAGE_DONE
};

// A piece of either colour: colour * 7 + piece code.
inline int colouredPiece(int colour, int piece) { return colour * 7 + piece; }
// The history of a move by its coloured piece and destination, after one
// earlier move (continuation history).
using PieceToHistory = int16_t[14][64];

constexpr int CORRECTION_SIZE = 16384;
// The correction of a static evaluation is kept in 1/CORRECTION_GRAIN cp.
constexpr int CORRECTION_GRAIN = 256;

struct OrderingTables {
    // [side][from attacked][to attacked][from][to]: a move away from an
    // attack, or into one, learns apart from the same move without.
    int history[2][2][2][64][64];
    SMove killers[MAX_PLY + 2][2];
    SMove counter[7][64];       // reply to the piece that moved to a square
    // [coloured piece][to] of the earlier move, then of the move now.
    PieceToHistory continuation[14][64];
    int16_t capture[14][64][7];  // [coloured piece][to][piece taken]
    // How far the search found the static evaluation off, by side to move
    // and pawn structure, and by side to move and one side's other men.
    int16_t pawnCorrection[2][CORRECTION_SIZE];
    int16_t nonPawnCorrection[2][2][CORRECTION_SIZE];
};

// The row of zeros read for a move with no earlier move to follow.
extern const PieceToHistory NO_CONTINUATION;

// The continuation tables a move's ordering reads: after the move one ply
// before and the one two plies before (NO_CONTINUATION where there was none).
struct ContinuationView {
    const PieceToHistory* before[2];
};

struct MovePicker {
    Bitboard threatened;  // pieces whose quiet moves come first among the quiet ones
    Bitboard threats;     // the squares the opponent attacks
    int stage;
    bool quiescence, evasion;
    SMove ttMove, killers[2], counter;
    ContinuationView continuation;
    MoveArray list;
    int index;
    SMove bad[MAX_MOVES];
    int badCount, badIndex;
    const OrderingTables* tables;
};

void clearOrdering(OrderingTables& t);
// Between searches: history halved, killers forgotten.
void ageOrdering(OrderingTables& t);
// The side to move's pieces that the opponent's last move attacked with a
// lesser piece, or with an equal one where nothing defends them: the
// pieces that may have to step away.
Bitboard threatenedByLastMove(const Board& b, SMove last);
void initMainPicker(MovePicker& p, const Board& b, SMove ttMove, int ply, SMove counter, const OrderingTables& t,
                    const ContinuationView& continuation, Bitboard threats);
void initQuiescencePicker(MovePicker& p, const Board& b, SMove ttMove, bool inCheck, const OrderingTables& t);
// The next pseudo-legal move, NO_MOVE when none is left. With skipQuiets
// the quiet moves not yet given are passed over.
SMove nextMove(MovePicker& p, const Board& b, bool skipQuiets = false);

// Every square the side not to move attacks.
Bitboard threatsAgainst(const Board& b);
int historyOf(const OrderingTables& t, int side, Bitboard threats, SMove m);
// The continuation histories of a quiet move in b (not yet made), summed.
int continuationOf(const Board& b, SMove m, const ContinuationView& c);
int captureHistoryOf(const OrderingTables& t, const Board& b, SMove m);
SMove counterMoveFor(const OrderingTables& t, int piece, SMove previous);
// The tables to update after a cut: the move's own continuation rows.
struct ContinuationSlots {
    PieceToHistory* before[2];  // null where there was no earlier move
};
// A quiet move made a cut: it becomes a killer and the counter-move, its
// histories rise and those of the quiet moves tried before it fall.
void updateQuietStats(OrderingTables& t, const Board& b, Bitboard threats, SMove best, const SMove* tried,
                      int triedCount, int depth, int ply, SMove previous, int previousPiece = 0,
                      const ContinuationSlots* slots = nullptr);
// A move made a cut: a capture's history rises, and that of the captures
// tried before it falls.
void updateCaptureStats(OrderingTables& t, const Board& b, SMove best, const SMove* tried, int triedCount, int depth);

// The static evaluation corrected by what searches of like positions found.
int correctedEval(const OrderingTables& t, const Board& b, int rawEval);
// A search's result against the static evaluation it started from.
void updateCorrection(OrderingTables& t, const Board& b, int depth, int searched, int staticEval);

}  // namespace korvel::strong
