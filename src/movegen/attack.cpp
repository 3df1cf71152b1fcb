/*
 * Decides whether a king or square is attacked and whether a move may be played, on the global
 * pos. It reads both the square matrix and the bitboards, so the two have to agree. isPseudoLegal
 * applies the piece's own rules, leavesKingInCheck makes the move and looks at the mover's king,
 * and isLegalMove runs range and ownership checks and then these two in that order. isPlayableMove
 * adds checks on the captured piece and promotion that a move carries. Where a test changes pos,
 * it is put back before the answer is returned.
 */
#include "movegen/attack.h"

#include <cstdlib>

#include "bitboard/bitboard.h"
#include "bitboard/reach.h"
#include "position/makemove.h"
#include "position/position.h"

namespace korvel {

// Why isLegalMove last refused a move: 5 row, 4 column, 3 no piece of the side to move, 2 the
// piece's rules, 1 own king left in check. A legal move leaves the old value standing.
int moveFailCondition = 0;

namespace {

// Walks from (r, c) in direction (dr, dc) to the first occupied square and
// reports whether it holds a piece of `attacker` of kind p1 or p2.
inline bool slider(int r, int c, int dr, int dc, int attackerIsNot, int p1, int p2) {
    r += dr;
    c += dc;
    while (r >= 0 && r < 8 && c >= 0 && c < 8) {
        const Square& s = pos.board[r][c];
        // attackerIsNot is the colour the attacker does not have: to look for Black's rooks the
        // caller passes WHITE.
        if (s.piece != EMPTY) return s.colour != attackerIsNot && (s.piece == p1 || s.piece == p2);
        r += dr;
        c += dc;
    }
    return false;
}

}  // namespace

int inCheck(int colour) {
    const int s = colour == WHITE ? 8 * pos.whiteKingRow + pos.whiteKingCol : 8 * pos.blackKingRow + pos.blackKingCol;
    const int enemy = 1 - colour;
    // A white king on e1 is 4: 4 + 7 = 11 is d2 and 4 + 9 = 13 is f2. The file masks drop shifts
    // that wrap round the edge, as from a1, where 0 + 7 would be h1.
    const Bitboard king = squareMask[s];
    // Enemy pawns stand diagonally ahead of the king, from its own side.
    const Bitboard pawnSquares = colour == WHITE ? (((king << 7) & notFileH) | ((king << 9) & notFileA))
                                                 : (((king >> 9) & notFileH) | ((king >> 7) & notFileA));
    if (pieceBoard[PAWN][enemy] & pawnSquares) return 1;
    if (pieceBoard[KNIGHT][enemy] & knightAttacks[s]) return 1;
    // This is what keeps the kings apart, since isPseudoLegal lets a king step next to the other.
    if (pieceBoard[KING][enemy] & kingAttacks[s]) return 1;
    const Bitboard occ = colourBoard[WHITE] | colourBoard[BLACK];
    const Bitboard queens = pieceBoard[QUEEN][enemy];
    if ((pieceBoard[ROOK][enemy] | queens) & lineSight(s, occ)) return 1;
    if ((pieceBoard[BISHOP][enemy] | queens) & diagonalSight(s, occ)) return 1;
    return 0;
}

int isPathBlocked(Move m) {
    int dr = m.toRow - m.fromRow, dc = m.toCol - m.fromCol;
    // Squares off a common line have nothing between them; without this exit the walk below could
    // miss its target and leave the board.
    if (dr != 0 && dc != 0 && abs(dr) != abs(dc)) return 0;
    if (dr == 0 && dc == 0) return 0;
    int sr = (dr > 0) - (dr < 0), sc = (dc > 0) - (dc < 0);
    int r = m.fromRow + sr, c = m.fromCol + sc;
    // Tests only the squares strictly between: a1 to a4 looks at a2 and a3, not at the target.
    while (r != m.toRow || c != m.toCol) {
        if (pos.board[r][c].piece != EMPTY) return 1;
        r += sr;
        c += sc;
    }
    return 0;
}

int isSquareAttacked(int row, int col, int colour) {
    const Square& target = pos.board[row][col];
    // colour is the attacker here, whereas inCheck takes the side whose king it is. A square
    // holding a piece of the attacker counts as not attacked, even if defended.
    if (target.piece != EMPTY && target.colour == colour) return 0;
    // Pawns of `colour` attack diagonally forward.
    int pr = colour == WHITE ? row - 1 : row + 1;
    // For f1 attacked by Black, row 0 gives pr = 1, so e2 and g2 are looked at. White pawns can't
    // attack row 0: pr is -1.
    if (pr >= 0 && pr < 8) {
        if (col > 0 && pos.board[pr][col - 1].piece == PAWN && pos.board[pr][col - 1].colour == colour) return 1;
        if (col < 7 && pos.board[pr][col + 1].piece == PAWN && pos.board[pr][col + 1].colour == colour) return 1;
    }
    const int s = squareIndex(row, col);
    if (pieceBoard[KNIGHT][colour] & knightAttacks[s]) return 1;
    if (pieceBoard[KING][colour] & kingAttacks[s]) return 1;
    const int notAttacker = 1 - colour;
    if (slider(row, col, 1, 0, notAttacker, ROOK, QUEEN) || slider(row, col, -1, 0, notAttacker, ROOK, QUEEN) ||
        slider(row, col, 0, 1, notAttacker, ROOK, QUEEN) || slider(row, col, 0, -1, notAttacker, ROOK, QUEEN))
        return 1;
    if (slider(row, col, 1, 1, notAttacker, BISHOP, QUEEN) || slider(row, col, 1, -1, notAttacker, BISHOP, QUEEN) ||
        slider(row, col, -1, -1, notAttacker, BISHOP, QUEEN) || slider(row, col, -1, 1, notAttacker, BISHOP, QUEEN))
        return 1;
    return 0;
}

int isPseudoLegal(Move m) {
    const Square& from = pos.board[m.fromRow][m.fromCol];
    const Square& to = pos.board[m.toRow][m.toCol];
    const int fc = from.colour, p = from.piece;
    // Also refuses a move to its own square, which the rook, bishop and queen tests below would
    // let through.
    if (to.piece != EMPTY && to.colour == fc) return 0;
    const int dr = m.toRow - m.fromRow, dc = m.toCol - m.fromCol;
    const int adr = abs(dr), adc = abs(dc);
    switch (p) {
        case ROOK:
            if (dr != 0 && dc != 0) return 0;
            return !isPathBlocked(m);
        case BISHOP:
            if (adr != adc) return 0;
            return !isPathBlocked(m);
        case QUEEN:
            if (dr != 0 && dc != 0 && adr != adc) return 0;
            return !isPathBlocked(m);
        case KNIGHT:
            return (adc == 2 && adr == 1) || (adr == 2 && adc == 1);
        case PAWN:
            if (fc == WHITE) {
                if (dr == 1 && dc == 0 && to.piece == EMPTY) return 1;
                if (dr == 1 && adc == 1 && to.piece != EMPTY && to.colour == BLACK) return 1;
                // En passant: from e5 to d6 the target (5, 3) is empty, the black pawn stands on
                // (4, 3) and ippawn has to be 3.
                if (dr == 1 && adc == 1 && to.piece == EMPTY && m.toRow == 5 &&
                    pos.board[m.toRow - 1][m.toCol].piece == PAWN && pos.board[m.toRow - 1][m.toCol].colour == BLACK &&
                    pos.ippawn == m.toCol)
                    return 1;
                if (dr == 2 && dc == 0 && m.fromRow == 1 && pos.board[2][m.fromCol].piece == EMPTY && to.piece == EMPTY)
                    return 1;
                return 0;
            } else {
                if (dr == -1 && dc == 0 && to.piece == EMPTY) return 1;
                if (dr == -1 && adc == 1 && to.piece != EMPTY && to.colour == WHITE) return 1;
                if (dr == -1 && adc == 1 && to.piece == EMPTY && m.toRow == 2 &&
                    pos.board[m.toRow + 1][m.toCol].piece == PAWN && pos.board[m.toRow + 1][m.toCol].colour == WHITE &&
                    pos.ippawn == m.toCol)
                    return 1;
                if (dr == -2 && dc == 0 && m.fromRow == 6 && pos.board[5][m.fromCol].piece == EMPTY && to.piece == EMPTY)
                    return 1;
                return 0;
            }
        case KING:
            if ((adr == 1 && adc <= 1) || (adc == 1 && adr <= 1)) return 1;
            if (adc != 2 || dr != 0) return 0;
            // Castling: the king may not castle out of check (asked now, not
            // from the flags, which can be stale inside a search), and the
            // square it passes over must not be attacked.
            if (fc == WHITE) {
                if (pos.whiteKingMoved != 0 || inCheck(WHITE)) return 0;
                if (m.toCol == 6)
                    return pos.whiteRookHMoved == 0 && pos.board[0][6].piece == EMPTY && pos.board[0][5].piece == EMPTY &&
                           !isSquareAttacked(0, 5, BLACK);
                // b1 has to be empty for the rook's passage but may be attacked; only d1 is tested
                // here, and c1, where the king lands, falls to leavesKingInCheck.
                if (m.toCol == 2)
                    return pos.whiteRookAMoved == 0 && pos.board[0][1].piece == EMPTY && pos.board[0][2].piece == EMPTY &&
                           pos.board[0][3].piece == EMPTY && !isSquareAttacked(0, 3, BLACK);
                return 0;
            } else {
                if (pos.blackKingMoved != 0 || inCheck(BLACK)) return 0;
                if (m.toCol == 6)
                    return pos.blackRookHMoved == 0 && pos.board[7][6].piece == EMPTY && pos.board[7][5].piece == EMPTY &&
                           !isSquareAttacked(7, 5, WHITE);
                if (m.toCol == 2)
                    return pos.blackRookAMoved == 0 && pos.board[7][1].piece == EMPTY && pos.board[7][2].piece == EMPTY &&
                           pos.board[7][3].piece == EMPTY && !isSquareAttacked(7, 3, WHITE);
                return 0;
            }
    }
    return 0;
}

int leavesKingInCheck(Move m) {
    makeMove(m);
    // makeMove has passed the turn, so 1 - sideToMove is the side that moved. The answer is held
    // until pos is restored.
    int result = inCheck(1 - pos.sideToMove);
    unmakeMove(m);
    return result;
}

int isLegalMove(Move m) {
    if (m.fromRow < 0 || m.fromRow > 7 || m.toRow < 0 || m.toRow > 7) {
        moveFailCondition = 5;
        return 0;
    }
    if (m.fromCol < 0 || m.fromCol > 7 || m.toCol < 0 || m.toCol > 7) {
        moveFailCondition = 4;
        return 0;
    }
    const Square& from = pos.board[m.fromRow][m.fromCol];
    if (from.piece < 1 || from.colour != pos.sideToMove) {
        moveFailCondition = 3;
        return 0;
    }
    if (!isPseudoLegal(m)) {
        moveFailCondition = 2;
        return 0;
    }
    if (leavesKingInCheck(m)) {
        moveFailCondition = 1;
        return 0;
    }
    return 1;
}

int capturedPieceOnBoard(const Move& m) {
    const Square& from = pos.board[m.fromRow][m.fromCol];
    const Square& to = pos.board[m.toRow][m.toCol];
    // A pawn changing column onto an empty square can only be en passant, so the taken pawn is not
    // on the target.
    if (from.piece == PAWN && m.fromCol != m.toCol && to.piece == EMPTY) return EP_CAPTURE;
    return to.piece;
}

bool moveOnBoard(const Move& m) {
    return m.fromRow >= 0 && m.fromRow <= 7 && m.fromCol >= 0 && m.fromCol <= 7 && m.toRow >= 0 &&
           m.toRow <= 7 && m.toCol >= 0 && m.toCol <= 7;
}

int isPlayableMove(const Move& m) {
    if (!moveOnBoard(m)) return 0;
    // The move carries its captured piece in piece; one that disagrees with the board is refused
    // before it can reach makeMove.
    if (m.piece != capturedPieceOnBoard(m)) return 0;
    const Square& from = pos.board[m.fromRow][m.fromCol];
    if (from.piece == EMPTY || from.colour != pos.sideToMove) return 0;
    // A pawn reaching the last row must become a piece, and nothing else may.
    const bool lastRow = from.piece == PAWN && (m.toRow == 7 || m.toRow == 0);
    if (lastRow ? !(m.promote >= KNIGHT && m.promote <= QUEEN) : m.promote != 0) return 0;
    // The castling test reads the in-check flags of the game position; give
    // it those of the position at hand.
    const int savedWhite = pos.whiteInCheck, savedBlack = pos.blackInCheck;
    // Saved so that a refusal here doesn't overwrite the reason left by an earlier isLegalMove
    // call.
    const int savedFail = moveFailCondition;
    pos.whiteInCheck = inCheck(WHITE);
    pos.blackInCheck = inCheck(BLACK);
    const int legal = isLegalMove(m);
    pos.whiteInCheck = savedWhite;
    pos.blackInCheck = savedBlack;
    moveFailCondition = savedFail;
    return legal;
}

}  // namespace korvel
