#include "notation/notation.h"

#include <cstdio>
#include <cstring>

#include "base/settings.h"
#include "eval/evaluate.h"
#include "movegen/attack.h"
#include "movegen/movegen.h"
#include "position/makemove.h"
#include "position/movelist.h"
#include "position/position.h"

namespace korvel {

namespace {

// The algebraic reader works on a copy of at most this many characters;
// longer words describe no move.
constexpr int ALGEBRAIC_MAX = 11;

Move noMove() { return Move{-1, 0, 0, 0, 0, 0}; }

int promotionFromLetter(char c) {
    switch (c) {
        case 'q': case 'Q': return QUEEN;
        case 'r': case 'R': return ROOK;
        case 'n': case 'N': return KNIGHT;
        case 'b': case 'B': return BISHOP;
    }
    return 0;
}

int pieceFromLetter(char c) {
    switch (c) {
        case 'K': return KING;
        case 'Q': return QUEEN;
        case 'N': return KNIGHT;
        case 'B': return BISHOP;
        case 'R': return ROOK;
    }
    return 0;
}

bool isFileLetter(char c) { return c >= 'a' && c <= 'h'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

const char* pieceLetter(int piece) {
    switch (piece) {
        case KING: return "K";
        case QUEEN: return "Q";
        case KNIGHT: return "N";
        case BISHOP: return "B";
        case ROOK: return "R";
    }
    return "";
}

const char* promotionSuffix(int promote) {
    switch (promote) {
        case QUEEN: return "=Q";
        case ROOK: return "=R";
        case KNIGHT: return "=N";
        case BISHOP: return "=B";
    }
    return "";
}

// The text of a move read back gives exactly one move.
bool readsBackUniquely(const char* text) { return parseAlgebraicMove(text).fromRow >= 0; }

}  // namespace

Move parseCoordinateMove(const char* text) {
    Move m = noMove();
    size_t len = strlen(text);
    if (len != 4 && len != 5) return m;
    if (!isFileLetter(text[0]) || !isFileLetter(text[2])) return m;
    int fromRow = text[1] - '1';
    int toRow = text[3] - '1';
    if (fromRow < 0 || fromRow > 7 || toRow < 0 || toRow > 7) return m;
    m.fromRow = fromRow;
    m.fromCol = text[0] - 'a';
    m.toRow = toRow;
    m.toCol = text[2] - 'a';
    // A promotion letter means something only for a pawn reaching the last
    // row; anywhere else it would turn a knight or a pawn push into a
    // promotion. Without a letter we know, the pawn becomes a queen.
    if (pos.board[fromRow][m.fromCol].piece == PAWN && (toRow == 0 || toRow == 7)) {
        int promote = len == 5 ? promotionFromLetter(text[4]) : 0;
        m.promote = promote ? promote : QUEEN;
    }
    return m;
}

Move parseAlgebraicMove(const char* text) {
    size_t len = strlen(text);
    if (len > (size_t)ALGEBRAIC_MAX) return noMove();

    // Castling words are compared whole, before any mark is removed, so a
    // castling with a check mark is not read as castling.
    int homeRow = pos.sideToMove == WHITE ? 0 : 7;
    if (!strcmp(text, "o-o") || !strcmp(text, "0-0") || !strcmp(text, "O-O"))
        return Move{homeRow, 4, homeRow, 6, 0, 0};
    if (!strcmp(text, "o-o-o") || !strcmp(text, "0-0-0") || !strcmp(text, "O-O-O"))
        return Move{homeRow, 4, homeRow, 2, 0, 0};

    MoveList list;
    generateMatrixMoves(list, 0);
    if (list.count == 0) return noMove();

    // The working copy without marks; characters past its end read as
    // absent (zero), never as whatever follows in memory.
    char t[ALGEBRAIC_MAX + 1] = {};
    int n = 0;
    for (size_t i = 0; i < len; i++) {
        char c = text[i];
        if (c == '#' || c == '+' || c == 'x' || c == '!') continue;
        t[n++] = c;
    }
    t[n] = 0;

    char first = t[0];
    if (first >= 'A' && first <= 'Z') {
        int piece = pieceFromLetter(first);
        if (piece) filterMoves(list, 4, piece);
        memmove(t, t + 1, n);  // the terminator comes along
        n--;
    } else if (first >= 'a' && first <= 'z') {
        filterMoves(list, 4, PAWN);
    } else {
        clearMoveList(list);
        return noMove();
    }
    auto at = [&](int i) -> char { return i < n ? t[i] : 0; };

    int k = isDigit(at(1)) ? 0 : 1;
    if (isFileLetter(at(k))) filterMoves(list, 1, at(k) - 'a');
    filterMoves(list, 0, (k + 1 <= n ? leadingInt(t + k + 1) : 0) - 1);
    if (k == 1) {
        char clue = at(0);
        if (isDigit(clue))
            filterMoves(list, 2, clue - '1');
        else if (isFileLetter(clue))
            filterMoves(list, 3, clue - 'a');
    }
    if (n > k + 3 && at(k + 2) == '=') {
        int promote = 0;
        switch (at(k + 3)) {
            case 'Q': promote = QUEEN; break;
            case 'R': promote = ROOK; break;
            case 'B': promote = BISHOP; break;
            case 'N': promote = KNIGHT; break;
        }
        if (promote) filterMoves(list, 5, promote);
    }

    Move result = noMove();
    if (list.count == 1)
        result = list.head->move;
    else if (list.count > 1)
        result.fromRow = -2;
    clearMoveList(list);
    return result;
}

void moveToCoordinate(Move m, char* buf) {
    buf[0] = (char)('a' + m.fromCol);
    buf[1] = (char)('1' + m.fromRow);
    buf[2] = (char)('a' + m.toCol);
    buf[3] = (char)('1' + m.toRow);
    int n = 4;
    switch (m.promote) {
        case QUEEN: buf[n++] = 'q'; break;
        case ROOK: buf[n++] = 'r'; break;
        case KNIGHT: buf[n++] = 'n'; break;
        case BISHOP: buf[n++] = 'b'; break;
    }
    buf[n] = 0;
}

void moveToAlgebraic(Move m, char* buf) {
    int mover = pos.board[m.fromRow][m.fromCol].piece;
    if (mover == KING && m.fromCol == 4 && m.fromRow == m.toRow && (m.fromRow == 0 || m.fromRow == 7)) {
        if (m.toCol == 6) {
            strcpy(buf, "O-O");
            return;
        }
        if (m.toCol == 2) {
            strcpy(buf, "O-O-O");
            return;
        }
    }

    char piecePart[2] = {};
    strcpy(piecePart, pieceLetter(mover));
    const char* capture = "";
    if (m.piece != 0) {
        capture = "x";
        if (mover == PAWN) piecePart[0] = (char)('a' + m.fromCol);
    }
    char target[3] = {(char)('a' + m.toCol), (char)('1' + m.toRow), 0};

    const char* check = "";
    makeMove(m);
    if (inCheck(pos.sideToMove)) check = hasLegalMove() ? "+" : "#";
    unmakeMove(m);

    const char* promotion = promotionSuffix(m.promote);

    // Plain first; then with the origin's file; then with its rank, which
    // always decides when the file did not.
    snprintf(buf, 12, "%s%s%s%s%s", piecePart, capture, target, promotion, check);
    if (readsBackUniquely(buf)) return;
    snprintf(buf, 12, "%s%c%s%s%s%s", piecePart, 'a' + m.fromCol, capture, target, promotion, check);
    if (readsBackUniquely(buf)) return;
    snprintf(buf, 12, "%s%c%s%s%s%s", piecePart, '1' + m.fromRow, capture, target, promotion, check);
}

}  // namespace korvel
