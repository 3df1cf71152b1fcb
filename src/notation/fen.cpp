#include "notation/fen.h"

#include <cstring>

#include "base/output.h"
#include "base/settings.h"
#include "bitboard/bitboard.h"
#include "eval/tables.h"
#include "movegen/attack.h"
#include "movegen/movegen.h"
#include "position/makemove.h"
#include "position/position.h"

namespace korvel {

namespace {

constexpr int LINE_CAPACITY = 200;   // the working copy of the line
constexpr int FIELD_CAPACITY = 100;  // one row or field
// Far beyond any real game, and small enough that ply never overflows.
constexpr int MAX_FULL_MOVE = 1000000;

// Copies the text from `from` up to (not including) `end` into a field,
// cut to the field's capacity.
void cutField(char* field, const char* from, const char* end) {
    size_t n = (size_t)(end - from);
    if (n > FIELD_CAPACITY - 1) n = FIELD_CAPACITY - 1;
    memcpy(field, from, n);
    field[n] = '\0';
}

int pieceCode(char ch) {
    switch (ch) {
        case 'p': case 'P': return PAWN;
        case 'n': case 'N': return KNIGHT;
        case 'b': case 'B': return BISHOP;
        case 'r': case 'R': return ROOK;
        case 'q': case 'Q': return QUEEN;
        case 'k': case 'K': return KING;
    }
    return EMPTY;
}

bool holds(int row, int col, int colour, int piece) {
    const Square& s = pos.board[row][col];
    return s.piece == piece && s.colour == colour;
}

// Everything a set-up replaces: the position with its sums and checksum,
// and the bitboards.
struct Snapshot {
    Position position;
    Bitboard pieces[7][2];
    Bitboard colours[2];
};

void save(Snapshot& s) {
    s.position = pos;
    memcpy(s.pieces, pieceBoard, sizeof pieceBoard);
    memcpy(s.colours, colourBoard, sizeof colourBoard);
}

void restore(const Snapshot& s) {
    pos = s.position;
    memcpy(pieceBoard, s.pieces, sizeof pieceBoard);
    memcpy(colourBoard, s.colours, sizeof colourBoard);
}

// Why the engine cannot play from the board just set up, or nullptr.
const char* unplayable() {
    int kings[2] = {0, 0};
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++)
            if (pos.board[r][c].piece == KING) kings[pos.board[r][c].colour]++;
    if (kings[WHITE] != 1 || kings[BLACK] != 1) return "each side needs exactly one king";
    for (int c = 0; c < 8; c++)
        if (pos.board[0][c].piece == PAWN || pos.board[7][c].piece == PAWN) return "a pawn stands on the first or last rank";
    if (inCheck(1 - pos.sideToMove)) return "the side not to move is in check";
    return nullptr;
}

// The en-passant file stands only when the pawn that may be taken really
// has just made its double step: it stands on its fourth rank with the two
// squares behind it empty. The step is then recorded as made on the ply
// before, as a real double step would be, so that taking back a move
// brings the right back.
void settleEnPassant() {
    const int f = pos.ippawn;
    if (f < 0) return;
    const bool whiteToMove = pos.sideToMove == WHITE;
    const int pawnColour = whiteToMove ? BLACK : WHITE;
    const int row = whiteToMove ? 4 : 3, dir = whiteToMove ? 1 : -1;
    if (!holds(row, f, pawnColour, PAWN) || pos.board[row + dir][f].piece != EMPTY ||
        pos.board[row + 2 * dir][f].piece != EMPTY) {
        pos.ippawn = -1;
        return;
    }
    // Black's double step was at the earliest the second ply of the game.
    if (whiteToMove && pos.ply < 3) pos.ply = 3;
    if (pawnColour == WHITE)
        pos.whiteEpFlags[f] = pos.ply - 1;
    else
        pos.blackEpFlags[f] = pos.ply - 1;
}

}  // namespace

int setupRow(const char* rowText, int row) {
    int col = 0;
    const char* p = rowText;
    while (col < 8) {
        char ch = *p;
        if (ch >= '0' && ch <= '9') {
            // A run of digits counts as its number; a number beyond the row
            // simply ends it.
            int n = leadingInt(p);
            col = n >= 8 - col ? 8 : col + n;
        } else if (int piece = pieceCode(ch)) {
            pos.board[row][col].piece = piece;
            pos.board[row][col].colour = (ch >= 'A' && ch <= 'Z') ? WHITE : BLACK;
            col++;
        } else {
            return 0;  // an unusable character, or the row ended early
        }
        p++;
    }
    return 1;
}

int setCastlingRights(const char* field) {
    pos.whiteRookAMoved = pos.whiteRookHMoved = -1;
    pos.blackRookAMoved = pos.blackRookHMoved = -1;
    if (field[0] == '-' || field[0] == '\0') return 1;
    bool K = false, Q = false, k = false, q = false;
    for (const char* p = field; *p; p++) {
        switch (*p) {
            case 'K': K = true; break;
            case 'Q': Q = true; break;
            case 'k': k = true; break;
            case 'q': q = true; break;
            default: return 0;
        }
    }
    // A right needs its king and rook at home: castling otherwise would
    // move a rook that is not there.
    const bool whiteKing = holds(0, 4, WHITE, KING), blackKing = holds(7, 4, BLACK, KING);
    if (K && whiteKing && holds(0, 7, WHITE, ROOK)) pos.whiteKingMoved = pos.whiteRookHMoved = 0;
    if (Q && whiteKing && holds(0, 0, WHITE, ROOK)) pos.whiteKingMoved = pos.whiteRookAMoved = 0;
    if (k && blackKing && holds(7, 7, BLACK, ROOK)) pos.blackKingMoved = pos.blackRookHMoved = 0;
    if (q && blackKing && holds(7, 0, BLACK, ROOK)) pos.blackKingMoved = pos.blackRookAMoved = 0;
    return 1;
}

int setEnPassantFile(const char* field) {
    if (field[0] == '-') return 1;
    if (field[0] >= 'a' && field[0] <= 'h') {
        pos.ippawn = field[0] - 'a';
        return 1;
    }
    return 0;
}

namespace {

int setUpFromFen(const char* text, bool announce, const char*& refusal) {
    refusal = nullptr;
    char line[LINE_CAPACITY];
    strncpy(line, text, LINE_CAPACITY - 1);
    line[LINE_CAPACITY - 1] = '\0';
    const char* end = line + strlen(line);

    Snapshot before;
    save(before);

    clearPosition();
    int complete = 1;
    const char* p = line;
    char field[FIELD_CAPACITY];

    // The placement: rows from rank 8 down, each ended by '/', the last one
    // by the blank that ends the field.
    for (int row = 7; row >= 0 && complete; row--) {
        const char* stop = strchr(p, '/');
        if (!stop) stop = strchr(p, ' ');
        if (!stop) {
            // The line ends inside the placement: this row is the last one read.
            stop = end;
            complete = 0;
        }
        cutField(field, p, stop);
        if (!setupRow(field, row) && announce) out("ERROR SETTING UP ROW\n");
        p = stop == end ? end : stop + 1;
    }

    // The four fields before the full-move number, each ended by a blank.
    // Missing ones keep their defaults: White to move, no castling, no
    // en passant, full move 1.
    int side = WHITE;
    for (int i = 0; i < 4 && complete; i++) {
        if (*p == '\0') {
            complete = 0;  // the line ends before this field
            break;
        }
        const char* stop = strchr(p, ' ');
        if (!stop) {
            stop = end;
            complete = 0;
        }
        cutField(field, p, stop);
        p = stop == end ? end : stop + 1;
        if (i == 0) {
            if (field[0] == 'w') {
                side = WHITE;
            } else if (field[0] == 'b') {
                side = BLACK;
            } else {
                if (announce) out("Invalid Field 2 of FEN position\n");
                complete = 0;
            }
        } else if (i == 1) {
            setCastlingRights(field);
        } else if (i == 2) {
            setEnPassantFile(field);
        }
    }
    pos.sideToMove = side;

    int fullMove = complete ? leadingInt(p) : 1;
    if (fullMove < 1) fullMove = 1;
    if (fullMove > MAX_FULL_MOVE) fullMove = MAX_FULL_MOVE;
    pos.ply = side == WHITE ? 2 * fullMove - 1 : 2 * fullMove;
    settleEnPassant();

    rebuildBitboards();
    computeMaterialSums();
    rebuildChecksum();
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) {
            const Square& s = pos.board[r][c];
            if (s.piece != KING) continue;
            if (s.colour == WHITE) {
                pos.whiteKingRow = r;
                pos.whiteKingCol = c;
            } else {
                pos.blackKingRow = r;
                pos.blackKingCol = c;
            }
        }

    if (const char* why = unplayable()) {
        restore(before);
        if (announce) out("Illegal FEN position, previous position kept: %s\n", why);
        refusal = why;
        return 0;
    }

    refreshGameState();
    return complete;
}

}  // namespace

int loadFen(const char* text) {
    const char* why;
    return setUpFromFen(text, true, why);
}

int loadFenQuietly(const char* text, const char*& why) { return setUpFromFen(text, false, why); }

}  // namespace korvel
