/*
 * Turns FEN text into a board and a board back into FEN. Loading clears the board, then moves one
 * pointer through placement, side, castling, en passant and clocks in that order, since the
 * castling letters are judged by kings and rooks already placed. finishSetUp runs once those
 * fields are read, and the last test looks at the finished board. Both directions ask
 * outermostRook which rook K or Q means in Chess960, so a letter written by leanFen is read back
 * to the same rook.
 */
#include "strong/fen.h"

#include <cstdlib>
#include <cstring>

#include "position/position.h"

namespace korvel::strong {

void finishSetUp(Board& b, int epSquare);

namespace {

// The outermost rook of a colour on its back rank on one side of the king,
// -1 none.
int outermostRook(const Board& b, int colour, bool kingSide) {
    const int rank = colour == WHITE ? 0 : 56, king = kingSquare(b, colour);
    // A king off its back rank has no castling rook; masking with 56 keeps the rank bits of the
    // square.
    if ((king & 56) != rank) return -1;
    // Walks from the board's edge towards the king and stops before it, so the first rook met is
    // the outermost. With a king on f1 and rooks on g1 and h1, the king side gives h1.
    for (int f = kingSide ? 7 : 0; kingSide ? f > (king & 7) : f < (king & 7); f += kingSide ? -1 : 1)
        if (b.piece[rank + f] == ROOK && b.colour[rank + f] == colour) return rank + f;
    return -1;
}

// One letter of a Chess960 castling field; letters that name no rook
// beside a king on its back rank give no right.
void readCastle960(Board& b, char ch) {
    const int colour = (ch >= 'a' && ch <= 'z') ? BLACK : WHITE;
    // Setting bit 0x20 folds a capital to its small letter; the colour has been taken from the
    // case before this.
    const char c = (char)(ch | 0x20);
    const int king = kingSquare(b, colour), rank = colour == WHITE ? 0 : 56;
    if ((king & 56) != rank) return;
    int rook = -1;
    if (c == 'k' || c == 'q') {
        rook = outermostRook(b, colour, c == 'k');
    } else if (c >= 'a' && c <= 'h') {
        rook = rank + (c - 'a');
        // A file letter must point at a rook of the right colour, otherwise the letter is ignored
        // and the load goes on.
        if (b.piece[rook] != ROOK || b.colour[rook] != colour || rook == king) rook = -1;
    }
    if (rook < 0) return;
    // The wing follows from where the rook stands relative to the king, so a file letter and K or
    // Q lead to the same right.
    const bool kingSide = rook > king;
    const int right = colour == WHITE ? (kingSide ? WHITE_SHORT : WHITE_LONG) : (kingSide ? BLACK_SHORT : BLACK_LONG);
    if (b.castle & right) return;  // the first letter for a wing stands
    b.castle |= right;
    setCastleRook(b, right, rook);
}

}  // namespace

std::string leanFen(const Board& b) {
    std::string s;
    for (int row = 7; row >= 0; row--) {
        int empty = 0;
        for (int col = 0; col < 8; col++) {
            const int sq = 8 * row + col;
            if (!b.piece[sq]) {
                empty++;
                continue;
            }
            // A run of empty squares is written before the piece that ends it; the check after the
            // loop writes a run that reaches the h-file.
            if (empty) s += (char)('0' + empty);
            empty = 0;
            const char letter = " pnbrqk"[b.piece[sq]];
            s += b.colour[sq] == WHITE ? (char)(letter - 32) : letter;
        }
        if (empty) s += (char)('0' + empty);
        if (row) s += '/';
    }
    s += b.side == WHITE ? " w " : " b ";
    std::string castle;
    const int rights[4] = {WHITE_SHORT, WHITE_LONG, BLACK_SHORT, BLACK_LONG};
    for (int right : rights) {
        if (!(b.castle & right)) continue;
        const int i = castleRightIndex(right), colour = i < 2 ? WHITE : BLACK;
        const int rook = b.castleRook[i];
        const bool kingSide = (i & 1) == 0;
        // An inner rook needs its file letter, because K or Q would be read as the outermost one.
        // With White's king on b1, rooks on e1 and h1 and the right tied to e1, this gives 'e',
        // then 'E'.
        char letter = rook == outermostRook(b, colour, kingSide) ? (kingSide ? 'k' : 'q') : (char)('a' + (rook & 7));
        castle += colour == WHITE ? (char)(letter - 32) : letter;
    }
    s += castle.empty() ? "-" : castle;
    s += ' ';
    if (b.ep >= 0) {
        s += (char)('a' + (b.ep & 7));
        s += (char)('1' + (b.ep >> 3));
    } else {
        s += '-';
    }
    s += " " + std::to_string(b.halfmove) + " " + std::to_string(b.fullmove);
    return s;
}

bool loadLeanFen(Board& b, const char* fen, bool chess960) {
    clearBoard(b);
    const char* p = fen;
    while (*p == ' ') p++;
    int row = 7, col = 0;
    for (; *p && *p != ' '; p++) {
        const char ch = *p;
        if (ch == '/') {
            // A slash is accepted after exactly eight files, and not after the first rank, so row
            // cannot fall below 0.
            if (col != 8 || row == 0) return false;
            row--;
            col = 0;
        } else if (ch >= '1' && ch <= '8') {
            col += ch - '0';
            if (col > 8) return false;
        } else {
            const char* kinds = "pnbrqk";
            // The position in kinds plus one is the piece code: 'n' is at index 1 and becomes 2.
            // The argument is nonzero, so strchr cannot match the string's end.
            const char* k = strchr(kinds, ch | 0x20);
            if (!k || col > 7) return false;
            putPiece(b, 8 * row + col, (int)(k - kinds) + 1, (ch & 0x20) ? BLACK : WHITE);
            col++;
        }
    }
    if (row != 0 || col != 8) return false;
    // Exactly one king a side, tested before anything below asks for a king's square.
    if (popCount(b.pieces[WHITE][KING]) != 1 || popCount(b.pieces[BLACK][KING]) != 1) return false;
    while (*p == ' ') p++;
    if (*p == 'w' || *p == 'b') b.side = *p++ == 'w' ? WHITE : BLACK;
    else return false;
    while (*p == ' ') p++;
    if (chess960) {
        b.chess960 = true;
        memset(b.castleMask, 15, sizeof b.castleMask);
        for (; *p && *p != ' '; p++) readCastle960(b, *p);
    }
    // Standard castling letters count when king and rook stand on their home squares; others are
    // dropped without failing the load. After a Chess960 field p is already at its end, so this
    // loop does nothing.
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
    // The ranks behind a double push are 3 and 6. "e3" becomes 2 * 8 + 4 = 20; "-" leaves -1.
    if (p[0] >= 'a' && p[0] <= 'h' && (p[1] == '3' || p[1] == '6')) ep = (p[1] - '1') * 8 + (p[0] - 'a');
    while (*p && *p != ' ') p++;
    while (*p == ' ') p++;
    if (*p >= '0' && *p <= '9') {
        // Saturating: a clock of more digits than an int holds stays at 1000.
        b.halfmove = 0;
        for (; *p >= '0' && *p <= '9'; p++) {
            b.halfmove = b.halfmove * 10 + (*p - '0');
            // Capping after each digit keeps the next product at 10009 or less, so it cannot
            // overflow.
            if (b.halfmove > 1000) b.halfmove = 1000;
        }
        while (*p && *p != ' ') p++;
        while (*p == ' ') p++;
        if (*p >= '1' && *p <= '9') b.fullmove = atoi(p) > 0 && atoi(p) < 100000 ? atoi(p) : 1;
    }
    finishSetUp(b, ep);
    // The side that has just moved cannot be in check.
    return !squareAttacked(b, kingSquare(b, b.side ^ 1), b.side);
}

}  // namespace korvel::strong
