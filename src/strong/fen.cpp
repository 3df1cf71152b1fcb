#include "strong/fen.h"

#include <cstdlib>
#include <cstring>

#include "position/position.h"

namespace korvel::strong {

void finishSetUp(Board& b, int epSquare);

bool loadLeanFen(Board& b, const char* fen) {
    clearBoard(b);
    const char* p = fen;
    while (*p == ' ') p++;
    int row = 7, col = 0;
    for (; *p && *p != ' '; p++) {
        const char ch = *p;
        if (ch == '/') {
            if (col != 8 || row == 0) return false;
            row--;
            col = 0;
        } else if (ch >= '1' && ch <= '8') {
            col += ch - '0';
            if (col > 8) return false;
        } else {
            const char* kinds = "pnbrqk";
            const char* k = strchr(kinds, ch | 0x20);
            if (!k || col > 7) return false;
            putPiece(b, 8 * row + col, (int)(k - kinds) + 1, (ch & 0x20) ? BLACK : WHITE);
            col++;
        }
    }
    if (row != 0 || col != 8) return false;
    if (popCount(b.pieces[WHITE][KING]) != 1 || popCount(b.pieces[BLACK][KING]) != 1) return false;
    while (*p == ' ') p++;
    if (*p == 'w' || *p == 'b') b.side = *p++ == 'w' ? WHITE : BLACK;
    else return false;
    while (*p == ' ') p++;
    for (; *p && *p != ' '; p++) {
        if (*p == 'K' && b.piece[4] == KING && b.colour[4] == WHITE && b.piece[7] == ROOK && b.colour[7] == WHITE)
            b.castle |= WHITE_SHORT;
        if (*p == 'Q' && b.piece[4] == KING && b.colour[4] == WHITE && b.piece[0] == ROOK && b.colour[0] == WHITE)
            b.castle |= WHITE_LONG;
        if (*p == 'k' && b.piece[60] == KING && b.colour[60] == BLACK && b.piece[63] == ROOK && b.colour[63] == BLACK)
            b.castle |= BLACK_SHORT;
        if (*p == 'q' && b.piece[60] == KING && b.colour[60] == BLACK && b.piece[56] == ROOK && b.colour[56] == BLACK)
            b.castle |= BLACK_LONG;
    }
    while (*p == ' ') p++;
    int ep = -1;
    if (p[0] >= 'a' && p[0] <= 'h' && (p[1] == '3' || p[1] == '6')) ep = (p[1] - '1') * 8 + (p[0] - 'a');
    while (*p && *p != ' ') p++;
    while (*p == ' ') p++;
    if (*p >= '0' && *p <= '9') {
        b.halfmove = atoi(p);
        if (b.halfmove > 1000) b.halfmove = 1000;
        while (*p && *p != ' ') p++;
        while (*p == ' ') p++;
        if (*p >= '1' && *p <= '9') b.fullmove = atoi(p) > 0 && atoi(p) < 100000 ? atoi(p) : 1;
    }
    finishSetUp(b, ep);
    // The side that has just moved cannot be in check.
    return !squareAttacked(b, kingSquare(b, b.side ^ 1), b.side);
}

}  // namespace korvel::strong
