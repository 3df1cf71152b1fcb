// What the endgame tables say of a played move: a position they know is
// judged by its exact result, not by a search's guess.
#include "review/review.h"
#include "strong/movegen.h"
#include "strong/strong.h"
#include "syzygy/syzygy.h"

namespace korvel::review {

int tableMen() {
    const int men = syzygy::syzygyMaxPieces();
    return men < strong::tablebaseSettings.probeLimit ? men : strong::tablebaseSettings.probeLimit;
}

TableVerdict tableVerdict(strong::Board& b, strong::SMove played) {
    if (tableMen() == 0 || !syzygy::syzygyProbeable(b) || strong::popCount(b.all) > tableMen()) return TB_UNKNOWN;
    strong::MoveArray list;
    strong::generateAll(b, list);
    static syzygy::RootMove moves[strong::MAX_MOVES];
    int count = 0, playedAt = -1;
    for (int i = 0; i < list.count; i++) {
        const strong::SMove m = list.moves[i];
        if (!strong::makeMove(b, m)) continue;
        strong::unmakeMove(b);
        if (m == played) playedAt = count;
        moves[count++] = {m, 0, 0, 0};
    }
    if (playedAt < 0) return TB_UNKNOWN;
    // With the fifty-move rule a win it spoils is a draw (1 and -1 below).
    const bool rule50 = strong::tablebaseSettings.rule50;
    // A move into a table that is not here is unknown; the others still
    // say whether the played one threw a win or a draw away.
    if (!syzygy::rankRootMoves(b, rule50, moves, count) && syzygy::rankRootMovesWdl(b, rule50, moves, count) == 0)
        return TB_UNKNOWN;
    if (moves[playedAt].wdl == syzygy::UNKNOWN_WDL) return TB_UNKNOWN;
    int best = -2;
    for (int i = 0; i < count; i++)
        if (moves[i].wdl > best) best = moves[i].wdl;
    const int result = moves[playedAt].wdl;
    if (best == 2 && result < 2) return result == -2 ? TB_WIN_TO_LOSS : TB_WIN_TO_DRAW;
    if (best > -2 && result == -2) return TB_DRAW_TO_LOSS;
    return TB_KEPT;
}

const char* tableText(TableVerdict v) {
    switch (v) {
        case TB_WIN_TO_DRAW: return "Tablebase win thrown away: now a draw";
        case TB_WIN_TO_LOSS: return "Tablebase win thrown away: now a loss";
        case TB_DRAW_TO_LOSS: return "Tablebase draw thrown away: now a loss";
        default: return "";
    }
}

}  // namespace korvel::review
