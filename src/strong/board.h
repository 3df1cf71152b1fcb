// The strong engine's own lean board: bitboards, a square list, a Zobrist
// key, the half-move clock and the keys of the positions before, filled from
// the game's position when a search starts. Squares are 8 * row + column
// (a1 = 0, h8 = 63); piece and colour codes are those of position.h.
#pragma once
#include <cstdint>

#include "bitboard/bitboard.h"
#include "position/position.h"

namespace korvel::strong {

// A move in 16 bits: from, to, and a kind.
using SMove = uint16_t;
constexpr SMove NO_MOVE = 0;
enum MoveKind { QUIET = 0, DOUBLE_PUSH = 1, CASTLE = 2, EN_PASSANT = 3, PROMO_N = 4, PROMO_B = 5, PROMO_R = 6, PROMO_Q = 7 };
inline SMove makeSMove(int from, int to, int kind = QUIET) { return (SMove)(from | (to << 6) | (kind << 12)); }
inline int moveFrom(SMove m) { return m & 63; }
inline int moveTo(SMove m) { return (m >> 6) & 63; }
inline int moveKind(SMove m) { return m >> 12; }
inline int promoPiece(SMove m) { return moveKind(m) >= PROMO_N ? moveKind(m) - 2 : 0; }

enum CastleRight { WHITE_SHORT = 1, WHITE_LONG = 2, BLACK_SHORT = 4, BLACK_LONG = 8 };

// A castling move is coded from the king's square to its target (the g or
// c file), in Chess960 as in standard chess; the rook is the one of the
// right used (Board::castleRook). In Chess960 the king may stay where it
// stands (from == to) or land on its own rook's square.
inline int castleRightIndex(int right) { return __builtin_ctz(right); }

// Room for the game's earlier positions and a search's line.
constexpr int MAX_KEYS = 2048;

struct Undo {
    SMove move;
    int moved;     // piece code of the piece that moved
    int captured;  // piece code, 0 none
    int castle, ep, halfmove;
    int rookFrom;  // a castling move: the rook's square before it
    uint64_t key, pawnKey;
};

struct Board {
    Bitboard pieces[2][7];  // [colour][piece]; index 0 unused
    Bitboard occ[2];
    Bitboard all;
    uint8_t piece[64];  // piece code, 0 empty
    uint8_t colour[64];
    int side;
    int castle;     // CastleRight bits
    // The rook of each right ([castleRightIndex]), fixed for a game: the
    // corner rooks in standard chess, any rook start file in Chess960.
    int8_t castleRook[4];
    // The rights that stay when a move touches a square: those of the
    // king's and the castling rooks' start squares are lost.
    uint8_t castleMask[64];
    bool chess960;  // castling by rook file; moves read and written as such
    int ep;         // the square a pawn may take on en passant, -1 none
    int halfmove;   // plies since the last capture or pawn move
    int fullmove;   // move number, from the game's ply count
    uint64_t key;
    uint64_t pawnKey;  // the pawns alone (the evaluation's pawn table)
    // keys[0..keyCount): the positions before this one, oldest first.
    uint64_t keys[MAX_KEYS];
    int keyCount;
    Undo undo[MAX_KEYS];
    int undoCount;
};

// Bitboard helpers.
inline int lsb(Bitboard b) { return __builtin_ctzll(b); }
inline int popLsb(Bitboard& b) {
    const int s = __builtin_ctzll(b);
    b &= b - 1;
    return s;
}
inline int popCount(Bitboard b) { return __builtin_popcountll(b); }
// Every square the pawns of colour c attack (White's take towards rank 8).
inline Bitboard pawnAttackSet(Bitboard pawns, int c) {
    constexpr Bitboard notA = ~0x0101010101010101ULL, notH = ~0x8080808080808080ULL;
    return c == WHITE ? ((pawns & notA) << 7) | ((pawns & notH) << 9) : ((pawns & notA) >> 9) | ((pawns & notH) >> 7);
}

void initStrongTables();  // after initBitboardTables
extern Bitboard pawnAttacks[2][64];

Bitboard bishopAttacks(int s, Bitboard occ);
Bitboard rookAttacks(int s, Bitboard occ);
Bitboard attackersTo(const Board& b, int s, Bitboard occ);
bool squareAttacked(const Board& b, int s, int byColour);
inline int kingSquare(const Board& b, int c) { return lsb(b.pieces[c][6]); }
inline bool inCheck(const Board& b) { return squareAttacked(b, kingSquare(b, b.side), b.side ^ 1); }

// Whole-board set-up.
void clearBoard(Board& b);
void putPiece(Board& b, int s, int piece, int colour);
uint64_t computeKey(const Board& b);
uint64_t computePawnKey(const Board& b);
// From the game's position (the global pos) alone, with no earlier keys.
void fillFromGamePosition(Board& b);
struct GameMoveView;
// From the game: the position as above, and when the game's moves (oldest
// first) lead from its start (startFen, or the initial position when empty)
// to it, the earlier keys and the half-move clock.
void fillFromGame(Board& b, const GameMoveView* moves, int count, const char* startFen);

// Make and take back. makeMove returns false (and has taken the move back)
// when it leaves the mover's king attacked.
bool makeMove(Board& b, SMove m);
void unmakeMove(Board& b);
void makeNullMove(Board& b);
void unmakeNullMove(Board& b);

// Repetition of an earlier position with the same side to move since the
// last irreversible move; twice-seen counts when `ply` plies of the line
// are the search's own (once is enough inside the search).
bool isRepetition(const Board& b, int searchPly);
bool insufficientMaterial(const Board& b);

// The game's Move for a lean move in the game's position, and back.
struct GameMoveView {
    int fromRow, fromCol, toRow, toCol, promote;
};
GameMoveView toGameView(SMove m);
// The lean move with that origin, destination and promotion in b, or NO_MOVE.
SMove findMove(Board& b, int from, int to, int promote);

uint64_t zobristPiece(int colour, int piece, int s);

// The castling rights' part of the key: by right, and in Chess960 by the
// rook's file too (standard files add nothing, so standard keys stay).
uint64_t castleKeyOf(const Board& b, int rights);
// Sets the rook of a right and the squares that take it away; the king
// stands on its square already.
void setCastleRook(Board& b, int right, int rookSquare);
// The square a castling move's rook starts from and ends on.
inline int castleRookFrom(const Board& b, SMove m) {
    const int to = moveTo(m);
    const int right = (to >> 3) == 0 ? ((to & 7) == 6 ? WHITE_SHORT : WHITE_LONG)
                                     : ((to & 7) == 6 ? BLACK_SHORT : BLACK_LONG);
    return b.castleRook[castleRightIndex(right)];
}
inline int castleRookTo(SMove m) { return (moveTo(m) & 7) == 6 ? moveTo(m) - 1 : moveTo(m) + 1; }
// The square a move is written to: on a Chess960 board castling is written
// as the king taking its own rook (e1h1), elsewhere as the king's move (e1g1).
inline int writtenTo(const Board& b, SMove m) {
    return b.chess960 && moveKind(m) == CASTLE ? castleRookFrom(b, m) : moveTo(m);
}
// The legal move of b written from, to (writtenTo) and promotion, or NO_MOVE.
SMove findWrittenMove(Board& b, int from, int to, int promote);

}  // namespace korvel::strong
