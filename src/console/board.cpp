/*
 * Prints the position in pos as a text diagram, rank 8 at the top, with each side's figures and
 * the evaluation to the right. drawboard refreshes the shared statistics, then writes the rows
 * downwards. boardLine leaves each row open so that panel text can finish it, and squareChar
 * supplies the letters.
 */
#include "console/board.h"

#include "base/output.h"
#include "eval/evaluate.h"
#include "eval/tables.h"
#include "movegen/movegen.h"
#include "position/position.h"

namespace korvel {

char squareChar(int row, int col) {
    const Square& s = pos.board[row][col];
    static const char white[] = " PNBRQK";
    static const char black[] = " pnbrqk";
    // Any code outside PAWN to KING is drawn as a blank, which also keeps the index inside the
    // strings below.
    if (s.piece < PAWN || s.piece > KING) return ' ';
    return s.colour == WHITE ? white[s.piece] : black[s.piece];
}

namespace {

constexpr const char* STARS = "  *********************************";

// "8 * r * n ... * r *": the rank label and its eight squares, no line end.
void boardLine(int rank) {
    out("%d ", rank);
    // Rows count from 0, so rank 8 reads row 7. Each cell is four characters wide, and the last
    // adds the closing star.
    for (int col = 0; col < 8; col++) out("* %c%s", squareChar(rank - 1, col), col == 7 ? " *" : " ");
}

}  // namespace

void drawboard() {
    // Both figures are taken before the statistics are refreshed.
    float positionalEdge = posEdge();
    // Scaled by a hundredth: a score of 150 prints as +1.50.
    float staticEval = (float)evaluate(WHITE) * 0.01f;
    refreshGameState();

    out("\n\n");
    out("    A   B   C   D   E   F   G   H  \n");
    out("%s\n", STARS);
    boardLine(8);
    out("\n");
    out("%s      Black:\n", STARS);
    boardLine(7);
    out("        # of Pieces:   %d\n", pos.blackPieceCount);
    out("%s        Strength:      %d (%d)\n", STARS, pos.blackStrength, pos.materialSum[BLACK]);
    boardLine(6);
    if (pos.sideToMove == BLACK)
        out("        # Valid Moves: %d\n", pos.blackMoveCount);
    else
        out("        # Valid Moves: X\n");
    out("%s\n", STARS);
    boardLine(5);
    out("      White:\n");
    out("%s        # of Pieces:   %d\n", STARS, pos.whitePieceCount);
    boardLine(4);
    out("        Strength:      %d (%d)\n", pos.whiteStrength, pos.materialSum[WHITE]);
    if (pos.sideToMove == WHITE)
        out("%s        # Valid Moves: %d\n", STARS, pos.whiteMoveCount);
    else
        out("%s        # Valid Moves: X\n", STARS);
    boardLine(3);
    out("\n");
    out("%s\n", STARS);
    boardLine(2);
    out("\n");
    // %.2f writes a minus but no plus, so the non-negative case carries its own.
    if (positionalEdge >= 0)
        out("%s       PosEdge: +%.2f P [white]\n", STARS, positionalEdge);
    else
        out("%s       PosEdge: %.2f P [white]\n", STARS, positionalEdge);
    boardLine(1);
    if (staticEval >= 0)
        out("       Eval:    +%.2f P\n", staticEval);
    else
        out("       Eval:    %.2f P\n", staticEval);
    out("%s", STARS);
    // The bottom border is still open here, so a check notice lands beside it.
    if (pos.whiteInCheck) out("       White is in CHECK");
    if (pos.blackInCheck) out("       Black is in CHECK");
    out("\n");
    flushOut();
}

}  // namespace korvel
