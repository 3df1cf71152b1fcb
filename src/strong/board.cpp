/*
 * Sets up boards, makes and takes back moves, and answers questions of attack, repetition and
 * material for the strong engine. Pieces are placed, removed and moved through three small helpers
 * that keep the bitboards, the square list and both Zobrist keys in step. Making a move first
 * saves on an undo stack what cannot be worked out backwards; taking it back pops that stack, so
 * the calls must pair up, last made first undone. The key and pawn attack tables are filled once
 * by initStrongTables, which has to run before a board is set up.
 */
#include "strong/board.h"

#include <cstring>

#include "bitboard/reach.h"
#include "position/position.h"
#include "strong/fen.h"

namespace korvel::strong {

// Indexed [colour][square]: the squares a pawn of that colour attacks from there. Read with the
// opposite colour, it gives the squares from which a pawn attacks the given one.
Bitboard pawnAttacks[2][64];

namespace {

uint64_t pieceKeys[2][7][64];
uint64_t castleKeys[16];
uint64_t epKeys[8];
uint64_t sideKey;
uint64_t rookFileKeys[4][8];  // [right][file]: a castling rook off its corner

// Fixed keys: the same on every run, so that a position's key is a
// signature that tests and the bench can rely on.
uint64_t splitMix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// The standard castling board: corner rooks, rights lost by the king's and
// the rooks' home squares.
uint8_t standardCastleMask[64];
constexpr int8_t STANDARD_ROOKS[4] = {7, 0, 63, 56};

// The square must be empty: a piece placed over another would leave the old one in its own
// bitboard and in the key.
inline void addPiece(Board& b, int s, int piece, int c) {
    const Bitboard m = 1ULL << s;
    b.pieces[c][piece] |= m;
    b.occ[c] |= m;
    b.all |= m;
    b.piece[s] = (uint8_t)piece;
    b.colour[s] = (uint8_t)c;
    b.key ^= pieceKeys[c][piece][s];
    if (piece == PAWN) b.pawnKey ^= pieceKeys[c][PAWN][s];
}

// The square must be occupied. Xor undoes itself, so the key that put the piece in also takes it
// out. The colour entry stays behind, so colour[s] has meaning only while piece[s] is not 0.
inline void removePiece(Board& b, int s) {
    const int piece = b.piece[s], c = b.colour[s];
    const Bitboard m = 1ULL << s;
    b.pieces[c][piece] &= ~m;
    b.occ[c] &= ~m;
    b.all &= ~m;
    b.piece[s] = 0;
    b.key ^= pieceKeys[c][piece][s];
    if (piece == PAWN) b.pawnKey ^= pieceKeys[c][PAWN][s];
}

// Needs an empty target, so a capture removes its victim first, and two different squares: if they
// were equal, the mask would hold one bit and the xor would wipe the piece off its bitboards.
inline void movePiece(Board& b, int from, int to) {
    const int piece = b.piece[from], c = b.colour[from];
    const Bitboard m = (1ULL << from) | (1ULL << to);
    b.pieces[c][piece] ^= m;
    b.occ[c] ^= m;
    b.all ^= m;
    b.piece[from] = 0;
    b.piece[to] = (uint8_t)piece;
    b.colour[to] = (uint8_t)c;
    b.key ^= pieceKeys[c][piece][from] ^ pieceKeys[c][piece][to];
    if (piece == PAWN) b.pawnKey ^= pieceKeys[c][PAWN][from] ^ pieceKeys[c][PAWN][to];
}

// The en-passant square counts only when a pawn of the side to move could
// take there, so that equal positions get equal keys.
inline void setEp(Board& b, int square) {
    // Finds the capturing pawns by looking out from the square with the other side's pawn attacks.
    // After e2e4 the square is e3 (20) with Black to move: a White pawn on e3 would attack d4 and
    // f4, just where a Black pawn must stand to take.
    if (square >= 0 && (pawnAttacks[b.side ^ 1][square] & b.pieces[b.side][PAWN])) {
        b.ep = square;
        b.key ^= epKeys[square & 7];
    } else {
        b.ep = -1;
    }
}

inline void clearEp(Board& b) {
    if (b.ep >= 0) b.key ^= epKeys[b.ep & 7];
    b.ep = -1;
}

}  // namespace

uint64_t zobristPiece(int colour, int piece, int s) { return pieceKeys[colour][piece][s]; }

void initStrongTables() {
    static bool done = false;
    if (done) return;
    done = true;
    // The tables draw from this one state in turn, so adding, dropping or reordering a loop
    // changes the keys drawn after it, and with them the position signatures.
    uint64_t state = 0x4B6F7276656C2121ULL;
    for (auto& colour : pieceKeys)
        for (auto& piece : colour)
            for (auto& k : piece) k = splitMix(state);
    for (auto& k : castleKeys) k = splitMix(state);
    for (auto& k : epKeys) k = splitMix(state);
    sideKey = splitMix(state);
    for (auto& right : rookFileKeys)
        for (auto& k : right) k = splitMix(state);
    // Each right keyed by its own number, combinations by xor.
    castleKeys[0] = 0;
    // Starts at 3, the first number with two bits, and skips single rights, which keep their
    // random keys. 7 becomes key 1 xor key 6, and 6 was already built from 2 and 4, so the rising
    // order matters.
    for (int r = 3; r < 16; r++)
        if (r & (r - 1)) castleKeys[r] = castleKeys[r & -r] ^ castleKeys[r & (r - 1)];

    for (int s = 0; s < 64; s++) {
        const int r = s >> 3, f = s & 7;
        pawnAttacks[WHITE][s] = pawnAttacks[BLACK][s] = 0;
        if (r < 7) {
            if (f > 0) pawnAttacks[WHITE][s] |= 1ULL << (s + 7);
            if (f < 7) pawnAttacks[WHITE][s] |= 1ULL << (s + 9);
        }
        if (r > 0) {
            if (f > 0) pawnAttacks[BLACK][s] |= 1ULL << (s - 9);
            if (f < 7) pawnAttacks[BLACK][s] |= 1ULL << (s - 7);
        }
        standardCastleMask[s] = 15;
    }
    standardCastleMask[4] = 15 & ~(WHITE_SHORT | WHITE_LONG);
    standardCastleMask[0] = 15 & ~WHITE_LONG;
    standardCastleMask[7] = 15 & ~WHITE_SHORT;
    standardCastleMask[60] = 15 & ~(BLACK_SHORT | BLACK_LONG);
    standardCastleMask[56] = 15 & ~BLACK_LONG;
    standardCastleMask[63] = 15 & ~BLACK_SHORT;
}

// Takes the rights as an argument so that makeMove can xor out the part for the old rights and xor
// in the part for the new ones.
uint64_t castleKeyOf(const Board& b, int rights) {
    uint64_t k = castleKeys[rights];
    if (b.chess960)
        for (int i = 0; i < 4; i++)
            if ((rights >> i) & 1 && b.castleRook[i] != STANDARD_ROOKS[i]) k ^= rookFileKeys[i][b.castleRook[i] & 7];
    return k;
}

// The masks are narrowed with and, so calls for several rights add up: the king's square loses
// both rights of its side, a rook's square only its own.
void setCastleRook(Board& b, int right, int rookSquare) {
    const int i = castleRightIndex(right);
    const int king = kingSquare(b, i < 2 ? WHITE : BLACK);
    b.castleRook[i] = (int8_t)rookSquare;
    b.castleMask[rookSquare] &= (uint8_t)~right;
    b.castleMask[king] &= (uint8_t)~(i < 2 ? WHITE_SHORT | WHITE_LONG : BLACK_SHORT | BLACK_LONG);
}

Bitboard bishopAttacks(int s, Bitboard occ) { return diagonalSight(s, occ); }
Bitboard rookAttacks(int s, Bitboard occ) { return lineSight(s, occ); }

// The occupancy is the caller's, so sliders can be seen through pieces left out of it. It only
// blocks lines: the pieces found come from the board's bitboards, so one missing from occ can
// still be in the result.
Bitboard attackersTo(const Board& b, int s, Bitboard occ) {
    const Bitboard diag = b.pieces[0][BISHOP] | b.pieces[1][BISHOP] | b.pieces[0][QUEEN] | b.pieces[1][QUEEN];
    const Bitboard line = b.pieces[0][ROOK] | b.pieces[1][ROOK] | b.pieces[0][QUEEN] | b.pieces[1][QUEEN];
    return (pawnAttacks[BLACK][s] & b.pieces[WHITE][PAWN]) | (pawnAttacks[WHITE][s] & b.pieces[BLACK][PAWN]) |
           (knightAttacks[s] & (b.pieces[0][KNIGHT] | b.pieces[1][KNIGHT])) |
           (kingAttacks[s] & (b.pieces[0][KING] | b.pieces[1][KING])) | (bishopAttacks(s, occ) & diag) |
           (rookAttacks(s, occ) & line);
}

// Tries the plain table lookups first and traces slider lines only when that side has such a
// piece.
bool squareAttacked(const Board& b, int s, int by) {
    if (pawnAttacks[by ^ 1][s] & b.pieces[by][PAWN]) return true;
    if (knightAttacks[s] & b.pieces[by][KNIGHT]) return true;
    if (kingAttacks[s] & b.pieces[by][KING]) return true;
    const Bitboard diag = b.pieces[by][BISHOP] | b.pieces[by][QUEEN];
    if (diag && (bishopAttacks(s, b.all) & diag)) return true;
    const Bitboard line = b.pieces[by][ROOK] | b.pieces[by][QUEEN];
    return line && (rookAttacks(s, b.all) & line);
}

void clearBoard(Board& b) {
    memset(b.pieces, 0, sizeof b.pieces);
    b.occ[0] = b.occ[1] = b.all = 0;
    memset(b.piece, 0, sizeof b.piece);
    memset(b.colour, 0, sizeof b.colour);
    b.side = WHITE;
    b.castle = 0;
    b.chess960 = false;
    memcpy(b.castleRook, STANDARD_ROOKS, sizeof b.castleRook);
    memcpy(b.castleMask, standardCastleMask, sizeof b.castleMask);
    b.ep = -1;
    b.halfmove = 0;
    b.fullmove = 1;
    b.key = 0;
    b.pawnKey = 0;
    b.keyCount = 0;
    b.undoCount = 0;
}

void putPiece(Board& b, int s, int piece, int colour) { addPiece(b, s, piece, colour); }

uint64_t computePawnKey(const Board& b) {
    uint64_t k = 0;
    for (int s = 0; s < 64; s++)
        if (b.piece[s] == PAWN) k ^= pieceKeys[b.colour[s]][PAWN][s];
    return k;
}

uint64_t computeKey(const Board& b) {
    uint64_t k = 0;
    for (int s = 0; s < 64; s++)
        if (b.piece[s]) k ^= pieceKeys[b.colour[s]][b.piece[s]][s];
    k ^= castleKeyOf(b, b.castle);
    if (b.ep >= 0) k ^= epKeys[b.ep & 7];
    if (b.side == BLACK) k ^= sideKey;
    return k;
}

// Called once the pieces, side and castling rights stand: the key of the
// rest, the en-passant square kept only where a capture is possible.
void finishSetUp(Board& b, int epSquare) {
    // Cleared before computeKey because setEp adds the file's key itself; set beforehand, the file
    // would be xored in twice and cancel out.
    b.ep = -1;
    b.key = computeKey(b);
    setEp(b, epSquare);
}

void fillFromGamePosition(Board& b) {
    clearBoard(b);
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) {
            const Square& q = pos.board[r][c];
            if (q.piece >= PAWN && q.piece <= KING) addPiece(b, 8 * r + c, q.piece, q.colour);
        }
    b.side = pos.sideToMove;
    auto right = [](int kingMoved, int rookMoved) { return kingMoved == 0 && rookMoved == 0; };
    if (right(pos.whiteKingMoved, pos.whiteRookHMoved) && b.piece[4] == KING && b.piece[7] == ROOK) b.castle |= WHITE_SHORT;
    if (right(pos.whiteKingMoved, pos.whiteRookAMoved) && b.piece[4] == KING && b.piece[0] == ROOK) b.castle |= WHITE_LONG;
    if (right(pos.blackKingMoved, pos.blackRookHMoved) && b.piece[60] == KING && b.piece[63] == ROOK) b.castle |= BLACK_SHORT;
    if (right(pos.blackKingMoved, pos.blackRookAMoved) && b.piece[60] == KING && b.piece[56] == ROOK) b.castle |= BLACK_LONG;
    int epSquare = -1;
    // ippawn is a file from 0 to 7: White to move takes on squares 40 to 47, Black on 16 to 23.
    if (pos.ippawn >= 0 && pos.ippawn < 8) epSquare = (b.side == WHITE ? 40 : 16) + pos.ippawn;
    b.fullmove = (pos.ply + 1) / 2;
    finishSetUp(b, epSquare);
}

void fillFromGame(Board& b, const GameMoveView* moves, int count, const char* startFen) {
    fillFromGamePosition(b);
    // Replay the game from its start on a second board; its keys become the
    // history only when it arrives at the position on the board.
    static thread_local Board replay;
    if (startFen && startFen[0]) {
        if (!loadLeanFen(replay, startFen)) return;
    } else {
        loadLeanFen(replay, START_FEN);
    }
    for (int i = 0; i < count; i++) {
        const GameMoveView& v = moves[i];
        const SMove m = findMove(replay, 8 * v.fromRow + v.fromCol, 8 * v.toRow + v.toCol, v.promote);
        if (m == NO_MOVE || replay.keyCount >= MAX_KEYS - 1) return;
        makeMove(replay, m);
        // Only the positions since the last irreversible move can repeat.
        if (replay.halfmove == 0) replay.keyCount = replay.undoCount = 0;
    }
    // The clock is copied together with the keys because isRepetition looks back only as far as
    // both allow. Without a match, b keeps no history and a clock of 0.
    if (replay.key != b.key) return;
    memcpy(b.keys, replay.keys, sizeof(uint64_t) * replay.keyCount);
    b.keyCount = replay.keyCount;
    b.halfmove = replay.halfmove;
}

// What a move (or a null move) changes beyond the pieces, kept for its
// undoing; the key before it joins the history.
static Undo& pushUndo(Board& b, SMove m) {
    Undo& u = b.undo[b.undoCount++];
    u.move = m;
    u.captured = 0;
    u.castle = b.castle;
    u.ep = b.ep;
    u.halfmove = b.halfmove;
    u.key = b.key;
    u.pawnKey = b.pawnKey;
    // Pushed before the move changes anything, so keys[keyCount - k] is the position k plies back.
    b.keys[b.keyCount++] = b.key;
    return u;
}

// Plays the move in full, then tests whether the mover's own king is left attacked, and if so
// takes it back. For castling this covers only the king's final square, not the squares it
// crosses.
bool makeMove(Board& b, SMove m) {
    const int from = moveFrom(m), to = moveTo(m), kind = moveKind(m);
    const int us = b.side, them = us ^ 1;
    Undo& u = pushUndo(b, m);

    const int moving = b.piece[from];
    u.moved = moving;
    int captured = 0;
    clearEp(b);
    b.halfmove++;
    if (kind == CASTLE) {
        // Both off the board first: in Chess960 the king may land on the
        // rook's square, or either may stay where it is.
        const int rookFrom = castleRookFrom(b, m), rookTo = castleRookTo(m);
        u.rookFrom = rookFrom;
        removePiece(b, from);
        removePiece(b, rookFrom);
        addPiece(b, to, KING, us);
        addPiece(b, rookTo, ROOK, us);
    } else if (kind == EN_PASSANT) {
        const int victim = us == WHITE ? to - 8 : to + 8;
        captured = PAWN;
        removePiece(b, victim);
        movePiece(b, from, to);
        b.halfmove = 0;
    } else {
        if (b.piece[to]) {
            captured = b.piece[to];
            removePiece(b, to);
            b.halfmove = 0;
        }
        movePiece(b, from, to);
        if (moving == PAWN) {
            b.halfmove = 0;
            if (kind >= PROMO_N) {
                removePiece(b, to);
                addPiece(b, to, promoPiece(m), us);
            }
        }
    }
    u.captured = captured;
    // Both squares count: from catches a king or rook leaving home, to catches a rook captured on
    // its home square.
    const int newCastle = b.castle & b.castleMask[from] & b.castleMask[to];
    if (newCastle != b.castle) {
        b.key ^= castleKeyOf(b, b.castle) ^ castleKeyOf(b, newCastle);
        b.castle = newCastle;
    }
    b.side = them;
    b.key ^= sideKey;
    // Needs the side already switched, as setEp looks for pawns of the side now to move. The
    // square is the midpoint: 12 to 28 gives 20.
    if (kind == DOUBLE_PUSH) setEp(b, (from + to) / 2);
    if (us == BLACK) b.fullmove++;

    if (squareAttacked(b, kingSquare(b, us), them)) {
        unmakeMove(b);
        return false;
    }
    return true;
}

// Puts the pieces back with the same helpers, which also alter the keys, so the saved keys are
// written over them only after the last piece is placed.
void unmakeMove(Board& b) {
    const Undo& u = b.undo[--b.undoCount];
    b.keyCount--;
    const SMove m = u.move;
    const int from = moveFrom(m), to = moveTo(m), kind = moveKind(m);
    b.side ^= 1;
    const int us = b.side;
    if (us == BLACK) b.fullmove--;
    if (kind == CASTLE) {
        removePiece(b, to);
        removePiece(b, castleRookTo(m));
        addPiece(b, from, KING, us);
        addPiece(b, u.rookFrom, ROOK, us);
        b.castle = u.castle;
        b.ep = u.ep;
        b.halfmove = u.halfmove;
        b.key = u.key;
        b.pawnKey = u.pawnKey;
        return;
    }
    if (kind >= PROMO_N) {
        removePiece(b, to);
        addPiece(b, to, PAWN, us);
    }
    // The mover leaves the target before the captured piece returns there, since addPiece needs an
    // empty square.
    movePiece(b, to, from);
    if (kind == EN_PASSANT) {
        addPiece(b, us == WHITE ? to - 8 : to + 8, PAWN, us ^ 1);
    } else if (u.captured) {
        addPiece(b, to, u.captured, us ^ 1);
    }
    b.castle = u.castle;
    b.ep = u.ep;
    b.halfmove = u.halfmove;
    b.key = u.key;
    b.pawnKey = u.pawnKey;
}

// Makes no test for check. Pieces, castling rights and move number stay as they are, so
// unmakeNullMove need not restore them.
void makeNullMove(Board& b) {
    pushUndo(b, NO_MOVE);
    clearEp(b);
    b.halfmove++;
    b.side ^= 1;
    b.key ^= sideKey;
}

void unmakeNullMove(Board& b) {
    const Undo& u = b.undo[--b.undoCount];
    b.keyCount--;
    b.side ^= 1;
    b.ep = u.ep;
    b.halfmove = u.halfmove;
    b.key = u.key;
}

bool isRepetition(const Board& b, int searchPly) {
    const int reach = b.halfmove < b.keyCount ? b.halfmove : b.keyCount;
    int seen = 0;
    // Steps of 2 keep the same side to move, and 4 plies is the shortest return: each side moves a
    // piece out and back. With searchPly 6, a match at k = 4 is a draw at once, while one at k = 8
    // needs a second match further back.
    for (int k = 4; k <= reach; k += 2) {
        if (b.keys[b.keyCount - k] != b.key) continue;
        // A repetition inside the line searched is a draw at once; one of
        // a position from the game before needs a third time.
        if (k <= searchPly) return true;
        if (++seen >= 2) return true;
    }
    return false;
}

bool insufficientMaterial(const Board& b) {
    if (b.pieces[0][PAWN] | b.pieces[1][PAWN] | b.pieces[0][ROOK] | b.pieces[1][ROOK] | b.pieces[0][QUEEN] |
        b.pieces[1][QUEEN])
        return false;
    // A lone knight or bishop on the whole board, or none, is insufficient; two are not, even with
    // one on each side.
    const int minors = popCount(b.pieces[0][KNIGHT] | b.pieces[1][KNIGHT] | b.pieces[0][BISHOP] | b.pieces[1][BISHOP]);
    return minors <= 1;
}

GameMoveView toGameView(SMove m) {
    return GameMoveView{moveFrom(m) >> 3, moveFrom(m) & 7, moveTo(m) >> 3, moveTo(m) & 7, promoPiece(m)};
}

}  // namespace korvel::strong
