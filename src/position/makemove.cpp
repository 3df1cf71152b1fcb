/*
 * Plays and takes back moves on the global pos, changing the square matrix, the bitboards, the
 * material sums and the packed checksum step by step instead of rebuilding them. makeMove ends by
 * pushing the new checksum on a history stack and unmakeMove pops it, so moves must be taken back
 * in reverse order, with the same Move. The castling and en-passant fields store the ply at which
 * something happened, which lets unmakeMove find what to reset without a saved state. Any new
 * piece of state therefore needs matching changes in both.
 */
#include "position/makemove.h"

#include <cstdlib>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/fatal.h"
#include "bitboard/bitboard.h"
#include "eval/tables.h"

namespace korvel {

// The history is a stack that grows in chunks; entries are never moved
// individually onto the heap.
int checksumHistoryCount = 0;
// The first checksumHistoryCount entries are valid. The buffer is kept for reuse when the count
// drops.
static Checksum* history = nullptr;
static int historyCapacity = 0;

// Inline for make/unmake; updateSquareCode is the same for other callers.
static inline void squareCodeUpdate(int row, int col) {
    // Each byte holds two neighbouring squares, the even column in the high half. Row 2, column 5
    // lands in byte 4 * 2 + 2 = 10, low half; the mask keeps the code of column 4.
    uint8_t& b = pos.checksum.bytes[4 * row + col / 2];
    int code = squareCode(pos.board[row][col]);
    if (col % 2 == 0)
        b = (uint8_t)((b & 0x0F) | (code << 4));
    else
        b = (uint8_t)((b & 0xF0) | code);
}

void updateSquareCode(int row, int col) { squareCodeUpdate(row, col); }

// Packs the board from scratch in the same layout as squareCodeUpdate; the two must agree, or
// entries made step by step would not match rebuilt ones. Only the squares go in, not the side to
// move, castling rights or en-passant file.
Checksum computeChecksum() {
    Checksum c;
    for (int r = 0; r < 8; r++)
        for (int k = 0; k < 4; k++)
            c.bytes[4 * r + k] = (uint8_t)(squareCode(pos.board[r][2 * k]) * 16 + squareCode(pos.board[r][2 * k + 1]));
    return c;
}

void rebuildChecksum() { pos.checksum = computeChecksum(); }

void addChecksum() {
    // Every entry counts as one allocation for the test hook, whether or not
    // the stack has to grow for it.
    if (allocationMustFail()) fatalOutOfMemory("Error allocating memory in addChecksum");
    // Capacity goes from 0 to 1024 and then doubles. On the first call history is null and realloc
    // acts as malloc.
    if (checksumHistoryCount == historyCapacity) {
        int capacity = historyCapacity ? historyCapacity * 2 : 1024;
        Checksum* grown = (Checksum*)realloc(history, sizeof(Checksum) * capacity);
        if (!grown) fatalOutOfMemory("Error allocating memory in addChecksum");
        history = grown;
        historyCapacity = capacity;
    }
    history[checksumHistoryCount++] = pos.checksum;
}

void clearChecksumHistory() { checksumHistoryCount = 0; }

// k counts back from the newest entry, which is 0, and must be below checksumHistoryCount. The
// reference points into the buffer, so an addChecksum that grows it leaves the reference dangling.
const Checksum& checksumHistoryEntry(int k) { return history[checksumHistoryCount - 1 - k]; }

// Counts how often the newest entry occurs, itself included, so the result is at least 1, even for
// an empty history.
int countRepetitions() {
    int n = 1;
    if (checksumHistoryCount < 3) return n;
    const Checksum& newest = history[checksumHistoryCount - 1];
    // Steps by two because entries alternate between the sides and the checksum does not tell who
    // is to move. With nine entries it compares 6, 4, 2 and 0 with entry 8; matches at 4 and 0
    // give 3.
    for (int i = checksumHistoryCount - 3; i >= 0; i -= 2)
        if (memcmp(history[i].bytes, newest.bytes, 32) == 0) n++;
    return n;
}

namespace {

inline int value(int c, int p, int r, int col) { return pieceSquareTable[c][p][r][col]; }

// The XOR clears from and sets to in one step, so from must be occupied by this piece and to must
// be free of it. Swapping the two squares undoes the move.
inline void moveBit(int p, int c, int from, int to) {
    Bitboard m = squareMask[from] | squareMask[to];
    pieceBoard[p][c] ^= m;
    colourBoard[c] ^= m;
}

// Updates the matrix and checksum only; callers must adjust bitboards and material sums
// themselves.
inline void setSquare(int r, int c, int colour, int piece) {
    pos.board[r][c].colour = colour;
    pos.board[r][c].piece = piece;
    squareCodeUpdate(r, c);
}

}  // namespace

// The square stays occupied by the same colour, so colourBoard needs no change. The material sum
// is left to the caller.
void unpromote(int row, int col) {
    Square& s = pos.board[row][col];
    int n = squareIndex(row, col);
    pieceBoard[s.piece][s.colour] &= ~squareMask[n];
    pieceBoard[PAWN][s.colour] |= squareMask[n];
    s.piece = PAWN;
    squareCodeUpdate(row, col);
}

// Expects a move that fits the board and does not test legality, so the mover's king may be left
// in check, as perft relies on. The castling rook and the en-passant victim are handled first,
// then an ordinary capture, then the moving piece.
void makeMove(const Move& m) {
    const int fr = m.fromRow, fc = m.fromCol, tr = m.toRow, tc = m.toCol;
    const int c = pos.board[fr][fc].colour;
    const int p = pos.board[fr][fc].piece;
    const int o = 1 - c;
    const int ply = pos.ply;

    if (p == KING) {
        // Only the rook is moved here; the king follows through the general code below. Castling
        // is recognised purely by the king's squares.
        if (c == WHITE && fr == 0 && fc == 4 && tr == 0 && tc == 6) {
            setSquare(0, 5, c, ROOK);
            setSquare(0, 7, pos.board[0][7].colour, EMPTY);
            moveBit(ROOK, c, 7, 5);
            pos.whiteRookHMoved = ply;
            pos.whiteCastled = ply;
            pos.materialSum[WHITE] += value(WHITE, ROOK, 0, 5) - value(WHITE, ROOK, 0, 7);
        } else if (c == WHITE && fr == 0 && fc == 4 && tr == 0 && tc == 2) {
            setSquare(0, 3, c, ROOK);
            setSquare(0, 0, pos.board[0][0].colour, EMPTY);
            moveBit(ROOK, c, 0, 3);
            pos.whiteRookAMoved = ply;
            pos.whiteCastled = ply;
            pos.materialSum[WHITE] += value(WHITE, ROOK, 0, 3) - value(WHITE, ROOK, 0, 0);
        } else if (c == BLACK && fr == 7 && fc == 4 && tr == 7 && tc == 6) {
            setSquare(7, 5, c, ROOK);
            setSquare(7, 7, pos.board[7][7].colour, EMPTY);
            moveBit(ROOK, c, 63, 61);
            pos.blackRookHMoved = ply;
            pos.blackCastled = ply;
            pos.materialSum[BLACK] += value(BLACK, ROOK, 7, 5) - value(BLACK, ROOK, 7, 7);
        } else if (c == BLACK && fr == 7 && fc == 4 && tr == 7 && tc == 2) {
            setSquare(7, 3, c, ROOK);
            setSquare(7, 0, pos.board[7][0].colour, EMPTY);
            moveBit(ROOK, c, 56, 59);
            pos.blackRookAMoved = ply;
            pos.blackCastled = ply;
            pos.materialSum[BLACK] += value(BLACK, ROOK, 7, 3) - value(BLACK, ROOK, 7, 0);
        }
    }

    // En passant is read off the board, so this must run while the destination is still empty. The
    // victim stands beside the origin: a white pawn going from row 4 to row 5 takes on row 4. The
    // flag keeps the ordinary capture code from looking for a piece on the empty destination.
    bool epCaptured = false;
    if (p == PAWN && pos.board[tr][tc].piece == EMPTY &&
        ((c == WHITE && tr - fr == 1) || (c == BLACK && tr - fr == -1)) && (tc - fc == 1 || fc - tc == 1)) {
        int vr = c == WHITE ? tr - 1 : tr + 1;
        setSquare(vr, tc, pos.board[vr][tc].colour, EMPTY);
        Bitboard nm = ~squareMask[squareIndex(vr, tc)];
        pieceBoard[PAWN][o] &= nm;
        colourBoard[o] &= nm;
        pos.materialSum[o] -= value(o, PAWN, vr, tc);
        epCaptured = true;
    }

    const int from = squareIndex(fr, fc), to = squareIndex(tr, tc);
    if (m.piece != 0 && !epCaptured) {
        int captured = pos.board[tr][tc].piece;
        pos.materialSum[o] -= value(o, captured, tr, tc);
        pieceBoard[captured][o] &= ~squareMask[to];
        colourBoard[o] &= ~squareMask[to];
    }

    pos.board[tr][tc] = pos.board[fr][fc];
    squareCodeUpdate(tr, tc);
    pos.board[fr][fc].piece = EMPTY;
    squareCodeUpdate(fr, fc);

    moveBit(p, c, from, to);
    pos.materialSum[c] += value(c, p, tr, tc) - value(c, p, fr, fc);

    // The pawn has already been moved as a pawn and is now exchanged, so its value on the last row
    // cancels out of the sum. m.promote must name a real piece.
    if (p == PAWN && (tr == 0 || tr == 7)) {
        pos.board[tr][tc].piece = m.promote;
        squareCodeUpdate(tr, tc);
        pieceBoard[PAWN][c] &= ~squareMask[to];
        pieceBoard[m.promote][c] |= squareMask[to];
        pos.materialSum[c] += value(c, m.promote, tr, tc) - value(c, PAWN, tr, tc);
    }

    // A castling field of 0 means the right still stands. Anything landing on a corner ends that
    // rook's right, but a nonzero field is left alone so that it keeps the ply of the first loss.
    if (tr == 7 && tc == 7 && pos.blackRookHMoved == 0)
        pos.blackRookHMoved = ply;
    else if (tr == 7 && tc == 0 && pos.blackRookAMoved == 0)
        pos.blackRookAMoved = ply;
    else if (tr == 0 && tc == 0 && pos.whiteRookAMoved == 0)
        pos.whiteRookAMoved = ply;
    else if (tr == 0 && tc == 7 && pos.whiteRookHMoved == 0)
        pos.whiteRookHMoved = ply;

    // A separate chain from the one above, because one move can end two rights: a rook going from
    // row 0, column 0 to row 7, column 0 marks both sides' fields.
    if (fr == 0 && fc == 4 && pos.whiteKingMoved == 0)
        pos.whiteKingMoved = ply;
    else if (fr == 7 && fc == 4 && pos.blackKingMoved == 0)
        pos.blackKingMoved = ply;
    else if (fr == 0 && fc == 0) {
        if (pos.whiteRookAMoved == 0) pos.whiteRookAMoved = ply;
    } else if (fr == 0 && fc == 7) {
        if (pos.whiteRookHMoved == 0) pos.whiteRookHMoved = ply;
    } else if (fr == 7 && fc == 0) {
        if (pos.blackRookAMoved == 0) pos.blackRookAMoved = ply;
    } else if (fr == 7 && fc == 7) {
        if (pos.blackRookHMoved == 0) pos.blackRookHMoved = ply;
    }

    // The right lasts one ply, so it is dropped on every move and set again only by a double step.
    // The ply noted per file is what unmakeMove uses to recover ippawn.
    pos.ippawn = -1;
    if (fr == 1 && tr == 3 && pos.board[tr][tc].piece == PAWN) {
        pos.whiteEpFlags[fc] = ply;
        pos.ippawn = fc;
    } else if (fr == 6 && tr == 4 && pos.board[tr][tc].piece == PAWN) {
        pos.blackEpFlags[fc] = ply;
        pos.ippawn = fc;
    }

    if (pos.board[tr][tc].piece == KING) {
        if (c == WHITE) {
            pos.whiteKingRow = tr;
            pos.whiteKingCol = tc;
        } else {
            pos.blackKingRow = tr;
            pos.blackKingCol = tc;
        }
    }

    // The fields above hold the ply before this increment, which is why unmakeMove decrements
    // first and then compares.
    pos.ply++;
    pos.sideToMove = 1 - pos.sideToMove;
    // Comes after the last square update, so the entry describes the finished position.
    addChecksum();
}

// Bit f set when flags[f] == value.
static inline unsigned flagsEqual(const int flags[8], int value) {
#ifdef __SSE2__
    // Compares four flags at a time and gathers one bit from each lane, the upper four shifted
    // into bits 4 to 7. Matches at files 2 and 5 give 4 + 32 = 36, the same as the loop below.
    const __m128i v = _mm_set1_epi32(value);
    const __m128i lo = _mm_cmpeq_epi32(_mm_loadu_si128((const __m128i*)flags), v);
    const __m128i hi = _mm_cmpeq_epi32(_mm_loadu_si128((const __m128i*)(flags + 4)), v);
    return (unsigned)_mm_movemask_ps(_mm_castsi128_ps(lo)) | ((unsigned)_mm_movemask_ps(_mm_castsi128_ps(hi)) << 4);
#else
    unsigned m = 0;
    for (int f = 0; f < 8; f++) m |= (unsigned)(flags[f] == value) << f;
    return m;
#endif
}

// Needs the Move exactly as it was made: m.piece says what to put back and m.promote whether a
// pawn must return.
void unmakeMove(Move m) {
    const int fr = m.fromRow, fc = m.fromCol, tr = m.toRow, tc = m.toCol;
    const int c = pos.board[tr][tc].colour;
    const int o = 1 - c;

    pos.ply--;
    const int ply = pos.ply;
    // A move made at ply 9 left 9 in the fields it changed, so just those return to 0. A right
    // that was missing from the set-up holds -1, which matches no ply and stays missing.
    if (pos.whiteCastled == ply) pos.whiteCastled = 0;
    if (pos.blackCastled == ply) pos.blackCastled = 0;
    if (pos.whiteKingMoved == ply) pos.whiteKingMoved = 0;
    if (pos.blackKingMoved == ply) pos.blackKingMoved = 0;
    if (pos.whiteRookAMoved == ply) pos.whiteRookAMoved = 0;
    if (pos.whiteRookHMoved == ply) pos.whiteRookHMoved = 0;
    if (pos.blackRookAMoved == ply) pos.blackRookAMoved = 0;
    if (pos.blackRookHMoved == ply) pos.blackRookHMoved = 0;

    // The en-passant flags as bit masks per file: at each file the white
    // flag before the black one, the first file first, is reset; then the
    // last file whose flag holds the ply before is open for en passant.
    const unsigned whiteNow = flagsEqual(pos.whiteEpFlags, ply);
    const unsigned blackNow = flagsEqual(pos.blackEpFlags, ply);
    if (whiteNow | blackNow) {
        // The zero test above is required, because __builtin_ctz is undefined for 0.
        int f = __builtin_ctz(whiteNow | blackNow);
        if (whiteNow & (1u << f))
            pos.whiteEpFlags[f] = 0;
        else
            pos.blackEpFlags[f] = 0;
    }
    // Unused flags hold 0, so at ply 1 a search for ply - 1 would match them and open a file
    // nobody had pushed on; hence the exception.
    const unsigned before = ply != 1 ? flagsEqual(pos.whiteEpFlags, ply - 1) | flagsEqual(pos.blackEpFlags, ply - 1) : 0;
    pos.ippawn = before ? 31 - __builtin_clz(before) : -1;

    if (pos.board[tr][tc].piece == KING) {
        if (c == WHITE) {
            pos.whiteKingRow = fr;
            pos.whiteKingCol = fc;
        } else {
            pos.blackKingRow = fr;
            pos.blackKingCol = fc;
        }
        // A king leaving column 4 for column 6 or 2 of the same row can only have castled. The
        // rook goes home here and the king with the general code below.
        if (fr == 0 && fc == 4 && tr == 0) {
            if (tc == 6) {
                setSquare(0, 7, WHITE, ROOK);
                setSquare(0, 5, pos.board[0][5].colour, EMPTY);
                moveBit(ROOK, WHITE, 5, 7);
                pos.materialSum[WHITE] += value(WHITE, ROOK, 0, 7) - value(WHITE, ROOK, 0, 5);
                pos.whiteRookHMoved = 0;
                pos.whiteCastled = 0;
            } else if (tc == 2) {
                setSquare(0, 0, WHITE, ROOK);
                setSquare(0, 3, pos.board[0][3].colour, EMPTY);
                moveBit(ROOK, WHITE, 3, 0);
                pos.materialSum[WHITE] += value(WHITE, ROOK, 0, 0) - value(WHITE, ROOK, 0, 3);
                pos.whiteRookAMoved = 0;
                pos.whiteCastled = 0;
            }
        } else if (fr == 7 && fc == 4 && tr == 7) {
            if (tc == 6) {
                setSquare(7, 7, BLACK, ROOK);
                setSquare(7, 5, pos.board[7][5].colour, EMPTY);
                moveBit(ROOK, BLACK, 61, 63);
                pos.materialSum[BLACK] += value(BLACK, ROOK, 7, 7) - value(BLACK, ROOK, 7, 5);
                pos.blackRookHMoved = 0;
                pos.blackCastled = 0;
            } else if (tc == 2) {
                setSquare(7, 0, BLACK, ROOK);
                setSquare(7, 3, pos.board[7][3].colour, EMPTY);
                moveBit(ROOK, BLACK, 59, 56);
                pos.materialSum[BLACK] += value(BLACK, ROOK, 7, 0) - value(BLACK, ROOK, 7, 3);
                pos.blackRookAMoved = 0;
                pos.blackCastled = 0;
            }
        }
    }

    // Must precede the move back, so that q below is read as a pawn and the pawn's bit is the one
    // that travels.
    if (m.promote != 0) {
        pos.materialSum[c] += value(c, PAWN, tr, tc) - value(c, m.promote, tr, tc);
        unpromote(tr, tc);
    }

    const int from = squareIndex(fr, fc), to = squareIndex(tr, tc);
    const int q = pos.board[tr][tc].piece;
    moveBit(q, c, to, from);
    // The piece has to be copied to its origin before the destination is overwritten below.
    pos.board[fr][fc] = pos.board[tr][tc];
    squareCodeUpdate(fr, fc);
    pos.materialSum[c] += value(c, q, fr, fc) - value(c, q, tr, tc);

    // makeMove detects en passant from the board, but here only the EP_CAPTURE mark in m.piece
    // tells it apart. Without the mark the victim would not return to its own square.
    if (m.piece == EP_CAPTURE) {
        pos.board[tr][tc].piece = EMPTY;
        squareCodeUpdate(tr, tc);
        int vr = c == WHITE ? tr - 1 : tr + 1;
        setSquare(vr, tc, o, PAWN);
        int v = squareIndex(vr, tc);
        pieceBoard[PAWN][o] |= squareMask[v];
        colourBoard[o] |= squareMask[v];
        pos.materialSum[o] += value(o, PAWN, vr, tc);
    } else {
        if (m.piece != 0) {
            pieceBoard[m.piece][o] |= squareMask[to];
            colourBoard[o] |= squareMask[to];
        }
        // For a quiet move m.piece is 0, which empties the square; bitboards and sums are then
        // left untouched.
        pos.board[tr][tc].piece = m.piece;
        pos.board[tr][tc].colour = o;
        squareCodeUpdate(tr, tc);
        if (m.piece != 0) pos.materialSum[o] += value(o, m.piece, tr, tc);
    }

    pos.sideToMove = 1 - pos.sideToMove;
    // The guard keeps the count from going negative if the history was cleared after the move was
    // made.
    if (checksumHistoryCount > 0) checksumHistoryCount--;
}

}  // namespace korvel
