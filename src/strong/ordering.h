// Move ordering: the table move, good captures by exchange value, killers,
// the counter-move, quiet moves by history, then the losing captures.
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

struct OrderingTables {
    int history[2][64][64];     // [side][from][to]
    SMove killers[MAX_PLY + 2][2];
    SMove counter[7][64];       // reply to the piece that moved to a square
};

struct MovePicker {
    Bitboard threatened;  // pieces whose quiet moves come first among the quiet ones
    int stage;
    bool quiescence, evasion;
    SMove ttMove, killers[2], counter;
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
void initMainPicker(MovePicker& p, const Board& b, SMove ttMove, int ply, SMove counter, const OrderingTables& t);
void initQuiescencePicker(MovePicker& p, const Board& b, SMove ttMove, bool inCheck, const OrderingTables& t);
// The next pseudo-legal move, NO_MOVE when none is left. With skipQuiets
// the quiet moves not yet given are passed over.
SMove nextMove(MovePicker& p, const Board& b, bool skipQuiets = false);

int historyOf(const OrderingTables& t, int side, SMove m);
SMove counterMoveFor(const OrderingTables& t, int piece, SMove previous);
// A quiet move made a cut: it becomes a killer and the counter-move, its
// history rises and that of the quiet moves tried before it falls.
void updateQuietStats(OrderingTables& t, const Board& b, SMove best, const SMove* tried, int triedCount, int depth,
                      int ply, SMove previous, int previousPiece = 0);

}  // namespace korvel::strong
