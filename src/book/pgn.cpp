#include "book/pgn.h"

#include <cstring>

#include "base/output.h"
#include "base/settings.h"
#include "bitboard/bitboard.h"
#include "eval/tables.h"
#include "movegen/attack.h"
#include "movegen/movegen.h"
#include "notation/fen.h"
#include "notation/notation.h"
#include "position/makemove.h"
#include "position/position.h"

namespace korvel {

int pgnGameFromFen = 0;

namespace {

constexpr int TOKEN_CAPACITY = 200;  // tokens keep at most 199 characters

void setUpInitialPosition() {
    setInitialPosition();
    computeMaterialSums();
    setInitialBitboards();
    rebuildChecksum();
}

// The captured piece of a move as the board has it.
int capturedPiece(const Move& m) {
    const Square& from = pos.board[m.fromRow][m.fromCol];
    const Square& to = pos.board[m.toRow][m.toCol];
    if (from.piece == PAWN && m.fromCol != m.toCol && to.piece == EMPTY) return EP_CAPTURE;
    return to.piece;
}

bool onBoard(const Move& m) {
    return m.fromRow >= 0 && m.fromRow <= 7 && m.fromCol >= 0 && m.fromCol <= 7 && m.toRow >= 0 && m.toRow <= 7 &&
           m.toCol >= 0 && m.toCol <= 7;
}

char pieceLetter(int piece) {
    switch (piece) {
        case KING: return 'K';
        case QUEEN: return 'Q';
        case ROOK: return 'R';
        case BISHOP: return 'B';
        case KNIGHT: return 'N';
        default: return 0;
    }
}

int letterPiece(char c) {
    switch (c) {
        case 'K': return KING;
        case 'Q': return QUEEN;
        case 'R': return ROOK;
        case 'B': return BISHOP;
        case 'N': return KNIGHT;
        default: return EMPTY;
    }
}

int promotionPiece(char c) {
    switch (c) {
        case 'Q': case 'q': return QUEEN;
        case 'R': case 'r': return ROOK;
        case 'B': case 'b': return BISHOP;
        case 'N': case 'n': return KNIGHT;
        default: return EMPTY;
    }
}

// The move written with its whole from-square (Qa1e5), for the rare move
// that even the from-row form leaves ambiguous (three like pieces after
// promotions). checkMark is "+", "#" or "".
void fromSquareText(const Move& m, const char* checkMark, char* buf) {
    int n = 0;
    char letter = pieceLetter(pos.board[m.fromRow][m.fromCol].piece);
    if (letter && pos.board[m.fromRow][m.fromCol].piece != PAWN) buf[n++] = letter;
    buf[n++] = (char)('a' + m.fromCol);
    buf[n++] = (char)('1' + m.fromRow);
    if (m.piece != 0) buf[n++] = 'x';
    buf[n++] = (char)('a' + m.toCol);
    buf[n++] = (char)('1' + m.toRow);
    if (m.promote != 0) {
        buf[n++] = '=';
        buf[n++] = pieceLetter(m.promote);
    }
    buf[n] = 0;
    strcat(buf, checkMark);
}

// Reads a move written with both squares: an optional piece letter (none
// for a pawn), the from-square, an optional 'x' or '-', the to-square, an
// optional promotion and check or annotation marks. fromRow -1 otherwise.
Move parseFromSquareForm(const char* text) {
    Move none{-1, 0, 0, 0, 0, 0};
    const char* t = text;
    int piece = PAWN;
    if (letterPiece(*t) != EMPTY) piece = letterPiece(*t++);
    if (t[0] < 'a' || t[0] > 'h' || t[1] < '1' || t[1] > '8') return none;
    int fromCol = t[0] - 'a', fromRow = t[1] - '1';
    t += 2;
    if (*t == 'x' || *t == '-' || *t == ':') t++;
    if (t[0] < 'a' || t[0] > 'h' || t[1] < '1' || t[1] > '8') return none;
    int toCol = t[0] - 'a', toRow = t[1] - '1';
    t += 2;
    int promote = 0;
    if (*t == '=') t++;
    if (promotionPiece(*t) != EMPTY) promote = promotionPiece(*t++);
    while (*t == '+' || *t == '#' || *t == '!' || *t == '?') t++;
    if (*t != 0) return none;

    MoveList legal;
    generateMatrixMoves(legal, 0);
    Move found = none;
    for (MoveNode* n = legal.count > 0 ? legal.head : nullptr; n; n = n->next) {
        const Move& m = n->move;
        if (m.fromRow == fromRow && m.fromCol == fromCol && m.toRow == toRow && m.toCol == toCol &&
            m.promote == promote && pos.board[fromRow][fromCol].piece == piece) {
            found = m;
            break;
        }
    }
    clearMoveList(legal);
    return found;
}

// Two whole squares in a word mark the from-square form; no other move text
// holds two.
bool hasTwoSquares(const char* text) {
    int squares = 0;
    for (const char* t = text; t[0] && t[1]; t++)
        if (t[0] >= 'a' && t[0] <= 'h' && t[1] >= '1' && t[1] <= '8') squares++;
    return squares >= 2;
}

// The algebraic text of a legal move, checked by reading it back.
void writtenMove(const Move& m, char* buf) {
    moveToAlgebraic(m, buf);
    Move back = parseAlgebraicMove(buf);
    if (back.fromRow == m.fromRow && back.fromCol == m.fromCol && back.toRow == m.toRow && back.toCol == m.toCol &&
        back.promote == m.promote)
        return;
    size_t len = strlen(buf);
    const char* mark = len > 0 && buf[len - 1] == '#' ? "#" : len > 0 && buf[len - 1] == '+' ? "+" : "";
    fromSquareText(m, mark, buf);
}

}  // namespace

void writeGameLog(const MoveList& gameMoves) {
    FILE* f = fopen(gameLogFile, "at");
    if (!f) {
        out("Error opening PGN file.\n");
        return;
    }
    const GameRecord& g = gameRecord;
    fprintf(f, "\n");
    fprintf(f, "[Event \"%s\"]\n", g.event);
    fprintf(f, "[Site \"%s\"]\n", g.site);
    fprintf(f, "[Date \"%02d.%02d.%02d\"]\n", g.month, g.day, g.year);
    fprintf(f, "[Time \"%d:%02d\"]\n", g.hour, g.minute);
    fprintf(f, "[Round \"%d\"]\n", g.roundNumber);
    fprintf(f, "[White \"%s\"]\n", g.whiteName);
    if (g.whiteElo != 0) fprintf(f, "[WhiteELO \"%d\"]\n", g.whiteElo);
    fprintf(f, "[Black \"%s\"]\n", g.blackName);
    if (g.blackElo != 0) fprintf(f, "[BlackELO \"%d\"]\n", g.blackElo);
    if (g.movesPerControl != 0)
        fprintf(f, "[TimeControl \"%ld/%d\"]\n", (long)(g.baseTime / 60000), g.movesPerControl);
    else
        fprintf(f, "[TimeControl \"%ld %ld\"]\n", (long)(g.baseTime / 60000), (long)(g.increment / 1000));
    fprintf(f, "[Result \"%s\"]\n", g.result);
    const bool fromFen = startFen[0] != 0;
    if (fromFen) {
        fprintf(f, "[SetUp \"1\"]\n");
        fprintf(f, "[FEN \"%s\"]\n", startFen);
    }

    // The moves in playing order.
    const int count = gameMoves.count;
    Move* moves = new Move[count > 0 ? count : 1];
    MoveNode* node = gameMoves.head;
    for (int i = count - 1; i >= 0; i--) {
        moves[i] = node->move;
        node = node->next;
    }

    fprintf(f, "\n");
    // The replay runs on the game's own position, which is put back
    // afterwards exactly as it was, repetition history included.
    const Position saved = pos;
    const int savedHistory = checksumHistoryCount;
    if (fromFen)
        loadFen(startFen);
    else
        setUpInitialPosition();
    refreshGameState();

    int lineLength = 0;
    for (int i = 0; i < count; i++) {
        Move m = moves[i];
        if (!onBoard(m)) break;
        m.piece = capturedPiece(m);
        // A move that does not fit the replayed position means the history
        // belongs to another start: the log keeps the moves that fit.
        if (!isLegalMove(m)) break;
        if (pos.sideToMove == WHITE)
            fprintf(f, "%d. ", (pos.ply + 1) / 2);
        else if (i == 0)
            fprintf(f, "%d... ", pos.ply / 2);
        char text[24];
        writtenMove(m, text);
        fprintf(f, "%s ", text);
        lineLength += (int)strlen(text);
        if (lineLength >= 45) {
            fprintf(f, "\n");
            lineLength = 0;
        }
        makeMove(m);
        refreshGameState();
    }
    delete[] moves;

    const char* brace = strchr(g.result, '{');
    int resultLength = brace ? (int)(brace - g.result) : (int)strlen(g.result);
    fprintf(f, " %.*s\n", resultLength, g.result);
    fclose(f);

    pos = saved;
    rebuildBitboards();
    checksumHistoryCount = savedHistory;
}

namespace {

bool isBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

void skipLine(FILE* file) {
    int c;
    do c = fgetc(file);
    while (c != EOF && c != '\n');
}

// Skips a brace comment whose '{' was read: up to and including the first '}'.
void skipComment(FILE* file) {
    int c;
    do c = fgetc(file);
    while (c != EOF && c != '}');
}

// Skips a variation whose '(' was read, with variations nested in it and
// the comments inside it (which may hold parentheses of their own).
void skipVariation(FILE* file) {
    int depth = 1;
    while (depth > 0) {
        int c = fgetc(file);
        if (c == EOF) return;
        if (c == '(')
            depth++;
        else if (c == ')')
            depth--;
        else if (c == '{')
            skipComment(file);
        else if (c == ';')
            skipLine(file);
    }
}

// A tag line whose '[' was read: returns false when the file ends right
// after the tag's first word. The line (up to its capacity) goes to buf.
bool readTagLine(FILE* file, char* buf, int cap) {
    int n = 0;
    buf[n++] = '[';
    int c = fgetc(file);
    while (c != EOF && !isBlank(c)) {
        if (n < cap - 1) buf[n++] = (char)c;
        c = fgetc(file);
    }
    if (c == EOF) {
        buf[n] = 0;
        return false;
    }
    while (c != EOF && c != '\n') {
        if (n < cap - 1) buf[n++] = (char)c;
        c = fgetc(file);
    }
    buf[n] = 0;
    return true;
}

// [FEN "..."]: the position the game starts from.
void applyTag(const char* line) {
    const char* p = line + 1;
    while (*p == ' ' || *p == '\t') p++;
    if (strncmp(p, "FEN", 3) != 0 || (p[3] != ' ' && p[3] != '\t' && p[3] != '"')) return;
    const char* open = strchr(p, '"');
    if (!open) return;
    const char* close = strchr(open + 1, '"');
    if (!close) return;
    char fen[TOKEN_CAPACITY];
    int len = (int)(close - open - 1);
    if (len > TOKEN_CAPACITY - 1) len = TOKEN_CAPACITY - 1;
    memcpy(fen, open + 1, len);
    fen[len] = 0;
    loadFen(fen);
    clearChecksumHistory();
    refreshGameState();
    pgnGameFromFen = 1;
}

bool isResult(const char* t) {
    return strcmp(t, "1-0") == 0 || strcmp(t, "0-1") == 0 || strcmp(t, "1/2-1/2") == 0 || strcmp(t, "*") == 0;
}

// The move a movetext word stands for, legal in the current position;
// fromRow -1 when it stands for none.
Move readMoveWord(char* word) {
    Move none{-1, 0, 0, 0, 0, 0};
    // A move number joined to its move: 1.e4, 12...Nf6.
    char* t = word;
    if (*t >= '0' && *t <= '9') {
        char* p = t;
        while (*p >= '0' && *p <= '9') p++;
        if (*p == '.') {
            while (*p == '.') p++;
            t = p;
        }
    }
    // Annotation marks after the move.
    size_t len = strlen(t);
    while (len > 0 && (t[len - 1] == '!' || t[len - 1] == '?')) t[--len] = 0;
    if (len == 0) return none;

    Move m = hasTwoSquares(t) ? parseFromSquareForm(t) : parseAlgebraicMove(t);
    if (m.fromRow < 0 || !onBoard(m)) return none;
    // Castling words come back unchecked: the position decides.
    if (!isLegalMove(m)) return none;
    return m;
}

}  // namespace

int readPgnGame(FILE* file, MoveList& gameMoves) {
    clearMoveList(gameMoves);
    setUpInitialPosition();
    clearChecksumHistory();
    refreshGameState();
    pgnGameFromFen = 0;
    bool movetextSeen = false;

    char word[TOKEN_CAPACITY];
    char tagLine[256];
    for (;;) {
        int c;
        do c = fgetc(file);
        while (isBlank(c));
        if (c == EOF) return movetextSeen ? 1 : 0;

        if (c == '[') {
            if (movetextSeen) {
                // The next game's tags: this game is over.
                ungetc(c, file);
                return 1;
            }
            if (!readTagLine(file, tagLine, sizeof tagLine)) {
                out("End of File 2\n");
                return 0;
            }
            applyTag(tagLine);
            continue;
        }
        if (c == '{') {
            skipComment(file);
            continue;
        }
        if (c == ';') {
            skipLine(file);
            continue;
        }
        if (c == '(') {
            movetextSeen = true;
            skipVariation(file);
            continue;
        }
        if (c == ')') continue;

        // A movetext word, ended by a blank or by a comment or variation
        // that follows it without one.
        int n = 0;
        bool tooLong = false;
        while (c != EOF && !isBlank(c) && c != '{' && c != '(' && c != ')' && c != ';') {
            if (n < TOKEN_CAPACITY - 1)
                word[n++] = (char)c;
            else
                tooLong = true;
            c = fgetc(file);
        }
        if (c != EOF) ungetc(c, file);
        word[n] = 0;
        movetextSeen = true;
        if (tooLong) continue;

        if (isResult(word)) {
            skipLine(file);
            return 1;
        }
        Move m = readMoveWord(word);
        if (m.fromRow < 0) continue;
        addMove(gameMoves, m);
        makeMove(m);
        refreshGameState();
    }
}

int countPgnGames(const char* fileName) {
    FILE* f = fopen(fileName, "rt");
    if (!f) {
        out("PGN File Does not exist\n");
        return 0;
    }
    out("Please Wait... ");
    flushOut();
    MoveList game;
    int games = 0;
    while (readPgnGame(f, game)) {
        games++;
        out(games % 2 == 1 ? "*" : ".");
        flushOut();
    }
    out("\n\n");
    clearMoveList(game);
    fclose(f);
    return games;
}

}  // namespace korvel
