/*
 * Prints the engine's internal state for a developer at the console: bitboards, generated moves,
 * en-passant fields, king squares and perft counts. The commands work on the global position and
 * boards, not on a copy. For perft, the command checks and limits the depth. The divide then plays
 * each root move on that shared position, leaves deeper plies to perft, and takes the move back
 * before the next.
 */
#include "console/diagnostics.h"

#include <initializer_list>

#include "base/output.h"
#include "base/settings.h"
#include "bitboard/bbgen.h"
#include "bitboard/bitboard.h"
#include "movegen/attack.h"
#include "movegen/movegen.h"
#include "notation/notation.h"
#include "position/makemove.h"
#include "position/movelist.h"
#include "position/position.h"

namespace korvel {

void showbitCommand() {
    for (int p = PAWN; p <= KING; p++) {
        for (int c : {BLACK, WHITE}) {
            out("\np: %d c: %d\n", p - 1, c);
            printBitboardSquares(pieceBoard[p][c]);
        }
    }
    out("\nAll Pieces Black:\n");
    printBitboardSquares(colourBoard[BLACK]);
    out("\n\n");
    out("All Pieces White:\n");
    printBitboardSquares(colourBoard[WHITE]);
    out("\n\n");
    out("\n");
}

void testbitCommand(int mode) {
    MoveList list;
    generateBitboardMoves(list, mode);
    out("(%d moves available)\n", list.count);
    char text[6];
    while (list.count > 0) {
        // A reference into the head node, so the move must be printed before removeFirstMove drops
        // that node.
        const Move& m = list.head->move;
        moveToCoordinate(m, text);
        out("[%s] piece: %d promote: %d\n", text, m.piece, m.promote);
        removeFirstMove(list);
    }
}

void compboardsCommand() { out("returns %d\n", compareBoards()); }

void compbitCommand() {
    printBitboard(pieceUnion(WHITE));
    printBitboard(colourBoard[WHITE]);
    printBitboard(pieceUnion(BLACK));
    printBitboard(colourBoard[BLACK]);
    // Tests the colour board against the union of the same side's piece boards; a difference means
    // the two have drifted apart.
    if (pieceUnion(WHITE) == colourBoard[WHITE])
        out("All White Pieces is EQUAL\n");
    else
        out("All White Pieces is FUCKED UP!\n");
    if (pieceUnion(BLACK) == colourBoard[BLACK])
        out("All Black Pieces is EQUAL\n");
    else
        out("All Black Pieces is FUCKED UP!\n");
}

void repCommand() { out("Position repeated %d times\n", countRepetitions()); }

void testalgCommand(const char* word) {
    Move m = parseAlgebraicMove(word);
    // The reader reports failure through fromRow: -1 for no such move, -2 for an ambiguous one.
    if (m.fromRow == -1) {
        out("Invalid Algebraic Move\n");
    } else if (m.fromRow == -2) {
        out("Ambiguous Algebraic Move\n");
    } else {
        char text[6];
        moveToCoordinate(m, text);
        out("Corresponds to move %s\n", text);
    }
}

void debugflagsCommand() {
    out("White Pawns: ");
    for (int f = 0; f < 8; f++) out("%d ", pos.whiteEpFlags[f]);
    out("\nBlack Pawns: ");
    for (int f = 0; f < 8; f++) out("%d ", pos.blackEpFlags[f]);
    out("\nippawn is %d\n", pos.ippawn);
    out("Black King is on [%d,%d]\n", pos.blackKingRow, pos.blackKingCol);
    out("White King is on [%d,%d]\n", pos.whiteKingRow, pos.whiteKingCol);
}

uint64_t perftDivide(int depth) {
    MoveList list;
    generateBitboardMoves(list, 0);
    // Taken before any move is made, because the check test below asks about the side that moved.
    int mover = pos.sideToMove;
    uint64_t total = 0;
    char text[6];
    MoveNode* node = list.head;
    for (int i = 0; i < list.count; i++, node = node->next) {
        Move m = node->move;
        makeMove(m);
        if (!inCheck(mover)) {
            // At depth 1 the root move is itself the single leaf, so perft is never called with
            // depth 0.
            uint64_t leaves = depth > 1 ? perft(depth - 1) : 1;
            moveToCoordinate(m, text);
            out("%s: %llu\n", text, (unsigned long long)leaves);
            total += leaves;
        }
        // Outside the legality test, so a move that left its own king in check is taken back too.
        unmakeMove(m);
    }
    clearMoveList(list);
    out("\n");
    out("Nodes searched: %llu\n", (unsigned long long)total);
    flushOut();
    return total;
}

void perftCommand(const char* arg) {
    // The depth must be a plain decimal number of at least 1.
    long long depth = 0;
    bool numeric = arg != nullptr && *arg != 0;
    for (const char* p = arg; numeric && *p; p++) {
        if (*p < '0' || *p > '9') {
            // Digits stop being added once the value reaches 1000, so a long number cannot
            // overflow: 123456 gives 1234. The remaining characters are still checked.
            numeric = false;
        } else if (depth < 1000) {
            depth = depth * 10 + (*p - '0');
        }
    }
    if (!numeric || depth < 1) {
        out("Usage: perft N (N >= 1)\n");
        return;
    }
    // A ceiling of 0 or less sets no limit; a positive one lowers a deeper request without a
    // message.
    if (workCeiling.perftDepth > 0 && depth > workCeiling.perftDepth) depth = workCeiling.perftDepth;
    perftDivide((int)depth);
}

}  // namespace korvel
