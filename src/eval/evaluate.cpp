#include "eval/evaluate.h"

#include "base/clock.h"
#include "base/settings.h"
#include "bitboard/bitboard.h"
#include "movegen/attack.h"
#include "position/makemove.h"
#include "position/position.h"

namespace korvel {

long long evalCount = 0;
double mateSeconds = 0, repetitionSeconds = 0, doubledPawnSeconds = 0, castleSeconds = 0, evalSeconds = 0;
int searchStartMs = 0;
int abortSearch = 0;

namespace {

constexpr Bitboard FILE_A = 0x0101010101010101ULL;

// A stalemate or a repetition is welcome only to a side that is more than a
// queen's worth behind in the game position.
int drawScore(int side) {
    if (side == WHITE && pos.blackStrength - pos.whiteStrength > 10) return DRAW_SCORE;
    if (side == BLACK && pos.whiteStrength - pos.blackStrength > 10) return DRAW_SCORE;
    return -DRAW_SCORE;
}

inline bool onBoard(int r, int c) { return r >= 0 && r < 8 && c >= 0 && c < 8; }

// A square a piece of colour `us` may step onto: on the board and not
// holding one of its own pieces.
inline bool open(int r, int c, int us) {
    if (!onBoard(r, c)) return false;
    const Square& s = pos.board[r][c];
    return s.piece == EMPTY || s.colour != us;
}

const int knightSteps[8][2] = {{2, 1}, {2, -1}, {1, 2}, {1, -2}, {-2, 1}, {-2, -1}, {-1, 2}, {-1, -2}};
const int kingSteps[8][2] = {{1, -1}, {1, 0}, {1, 1}, {0, -1}, {0, 1}, {-1, -1}, {-1, 0}, {-1, 1}};
const int lineSteps[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};

// Whether a piece of colour `us` on (r, c), other than the king, has a move
// that fits its rules, leaving en passant aside. A move to an adjacent
// square along a line stands for the whole line: a farther square of that
// line is reachable only when the adjacent one is empty.
bool hasPlainMove(int r, int c, int piece, int us) {
    switch (piece) {
        case PAWN: {
            int f = us == WHITE ? r + 1 : r - 1;
            if (f < 0 || f > 7) return false;
            if (pos.board[f][c].piece == EMPTY) return true;
            for (int dc = -1; dc <= 1; dc += 2) {
                if (c + dc < 0 || c + dc > 7) continue;
                const Square& s = pos.board[f][c + dc];
                if (s.piece != EMPTY && s.colour != us) return true;
            }
            return false;
        }
        case KNIGHT:
            for (const auto& k : knightSteps)
                if (open(r + k[0], c + k[1], us)) return true;
            return false;
        case BISHOP:
            for (int d = 4; d < 8; d++)
                if (open(r + lineSteps[d][0], c + lineSteps[d][1], us)) return true;
            return false;
        case ROOK:
            for (int d = 0; d < 4; d++)
                if (open(r + lineSteps[d][0], c + lineSteps[d][1], us)) return true;
            return false;
        case QUEEN:
            for (const auto& d : lineSteps)
                if (open(r + d[0], c + d[1], us)) return true;
            return false;
    }
    return false;
}

// The full test of one candidate: the piece's rules, then make, look at the
// mover's king, unmake. The captured-piece and promotion fields are filled
// as the generators fill them.
bool legal(int fr, int fc, int tr, int tc) {
    if (!onBoard(tr, tc)) return false;
    const Square& from = pos.board[fr][fc];
    int captured = pos.board[tr][tc].piece;
    int promote = 0;
    if (from.piece == PAWN) {
        if (tc != fc && captured == EMPTY) captured = EP_CAPTURE;
        if (tr == 0 || tr == 7) promote = QUEEN;
    }
    Move m{fr, fc, tr, tc, captured, promote};
    return isPseudoLegal(m) && !leavesKingInCheck(m);
}

// Every candidate of one piece through the full test. With `epOnly` only
// the pawn's diagonal steps onto empty squares are tried.
bool pieceHasLegalMove(int r, int c, bool epOnly) {
    const Square& s = pos.board[r][c];
    const int us = s.colour;
    switch (s.piece) {
        case PAWN: {
            int f = us == WHITE ? r + 1 : r - 1;
            if (f < 0 || f > 7) return false;
            for (int dc = -1; dc <= 1; dc += 2) {
                if (c + dc < 0 || c + dc > 7) continue;
                if (epOnly && pos.board[f][c + dc].piece != EMPTY) continue;
                if (legal(r, c, f, c + dc)) return true;
            }
            if (epOnly) return false;
            if (legal(r, c, f, c)) return true;
            int f2 = us == WHITE ? r + 2 : r - 2;
            return onBoard(f2, c) && legal(r, c, f2, c);
        }
        case KNIGHT:
            if (epOnly) return false;
            for (const auto& k : knightSteps)
                if (open(r + k[0], c + k[1], us) && legal(r, c, r + k[0], c + k[1])) return true;
            return false;
        case BISHOP:
        case ROOK:
        case QUEEN: {
            if (epOnly) return false;
            int first = s.piece == BISHOP ? 4 : 0, last = s.piece == ROOK ? 4 : 8;
            for (int d = first; d < last; d++) {
                int tr = r + lineSteps[d][0], tc = c + lineSteps[d][1];
                while (onBoard(tr, tc)) {
                    const Square& t = pos.board[tr][tc];
                    if (t.piece != EMPTY && t.colour == us) break;
                    if (legal(r, c, tr, tc)) return true;
                    if (t.piece != EMPTY) break;
                    tr += lineSteps[d][0];
                    tc += lineSteps[d][1];
                }
            }
            return false;
        }
        case KING:
            if (epOnly) return false;
            for (const auto& k : kingSteps)
                if (open(r + k[0], c + k[1], us) && legal(r, c, r + k[0], c + k[1])) return true;
            return legal(r, c, r, c + 2) || legal(r, c, r, c - 2);
    }
    return false;
}

}  // namespace

// The answer is that of trying every candidate of the matrix generator
// through the full legality test; only the order and the shortcuts differ.
//
// Shortcut: when the side to move is not in check, a move of a piece other
// than the king that stands on none of the king's lines (row, column,
// diagonals) cannot expose the king: the square it leaves opens no line to
// the king, the square it lands on can only block one, and a capture only
// removes an attacker. En passant is the exception (it empties a second
// square), so it is left to the full test. Such a move needs no make/unmake.
int hasLegalMove() {
    const int us = pos.sideToMove;
    const int kr = us == WHITE ? pos.whiteKingRow : pos.blackKingRow;
    const int kc = us == WHITE ? pos.whiteKingCol : pos.blackKingCol;
    const bool check = inCheck(us) != 0;

    Bitboard others = colourBoard[us] & ~pieceBoard[KING][us];
    if (!check) {
        for (Bitboard b = others; b; b &= b - 1) {
            int sq = __builtin_ctzll(b);
            int r = sq >> 3, c = sq & 7;
            int dr = r - kr, dc = c - kc;
            if (dr == 0 || dc == 0 || dr == dc || dr == -dc) continue;
            if (hasPlainMove(r, c, pos.board[r][c].piece, us)) return 1;
        }
    }

    // The king first: out of check it is the usual way out.
    if (pieceHasLegalMove(kr, kc, false)) return 1;
    for (Bitboard b = others; b; b &= b - 1) {
        int sq = __builtin_ctzll(b);
        int r = sq >> 3, c = sq & 7;
        int dr = r - kr, dc = c - kc;
        bool aligned = dr == 0 || dc == 0 || dr == dc || dr == -dc;
        // Off the king's lines and out of check, only en passant is left
        // untried for this piece.
        bool epOnly = !check && !aligned;
        if (epOnly && (pos.ippawn < 0 || pos.board[r][c].piece != PAWN)) continue;
        if (pieceHasLegalMove(r, c, epOnly)) return 1;
    }
    return 0;
}

int kingShelter(int colour) {
    const int home = colour == WHITE ? 0 : 7;
    const int second = colour == WHITE ? 1 : 6;
    const int third = colour == WHITE ? 2 : 5;
    const int kr = colour == WHITE ? pos.whiteKingRow : pos.blackKingRow;
    const int kc = colour == WHITE ? pos.whiteKingCol : pos.blackKingCol;
    if (kr != home) return 30;

    auto pawn = [&](int row, int col) {
        const Square& s = pos.board[row][col];
        return s.piece == PAWN && s.colour == colour;
    };
    if (kc <= 1) {
        bool a2 = pawn(second, 0), b2 = pawn(second, 1), c2 = pawn(second, 2);
        bool a3 = pawn(third, 0), b3 = pawn(third, 1), c3 = pawn(third, 2);
        if (a2 && b2 && c2) return -5;
        if (a3 && b2 && c2) return -3;
        if (!a2) return 20;
        if (b3 && c2) return 1;
        if (!b2) return 20;
        if (c3) return -1;
        return 20;
    }
    if (kc <= 3) {
        bool b2 = pawn(second, 1), c2 = pawn(second, 2), d2 = pawn(second, 3);
        bool b3 = pawn(third, 1), c3 = pawn(third, 2), d3 = pawn(third, 3);
        if (b2 && c2 && d2) return -5;
        if (b3 && c2 && d2) return -3;
        if (!b2) return 20;
        if (c3 && d2) return 7;
        if (!c2) return 20;
        if (d3) return 3;
        return 20;
    }
    bool f2 = pawn(second, 5), g2 = pawn(second, 6), h2 = pawn(second, 7);
    bool f3 = pawn(third, 5), g3 = pawn(third, 6), h3 = pawn(third, 7);
    if (f2 && g2 && h2) return -5;
    if (f2 && g2 && h3) return -3;
    if (f3 && g2 && h2) return -1;
    if (f3 && g2 && h3) return 1;
    if (f2 && g3 && h2) return 1;
    if (g2 && h2) return 3;
    return 20;
}

int evaluate(int side) {
    const int other = 1 - side;

    // The search's clock: evaluation goes on, the search notices the flag.
    // The same reading starts the first stage's timer.
    const int t0 = clockMs();
    if (searchTime > 0 && t0 - searchStartMs > searchTime) abortSearch = 1;

    evalCount++;

    if (!hasLegalMove()) {
        if (inCheck(pos.sideToMove)) return side == pos.sideToMove ? -MATE_SCORE : MATE_SCORE;
        return drawScore(side);
    }
    const int t1 = clockMs();
    mateSeconds += (t1 - t0) * 0.001;

    if (countRepetitions() >= 3) return drawScore(side);
    const int t2 = clockMs();
    repetitionSeconds += (t2 - t1) * 0.001;

    int score = pos.materialSum[side] - pos.materialSum[other];

    // Doubled pawns: a side's own doubling on a file hides the opponent's.
    const Bitboard ownPawns = pieceBoard[PAWN][side], theirPawns = pieceBoard[PAWN][other];
    for (int col = 0; col < 8; col++) {
        const Bitboard file = FILE_A << col;
        int own = __builtin_popcountll(ownPawns & file);
        if (own >= 2) {
            score -= 10 * (own - 1);
        } else {
            int theirs = __builtin_popcountll(theirPawns & file);
            if (theirs >= 2) score += 10 * (theirs - 1);
        }
    }
    const int t3 = clockMs();
    doubledPawnSeconds += (t3 - t2) * 0.001;

    // Castling: an early castle earns a bonus, lost rights without castling
    // a penalty. White's term is looked at first and hides Black's.
    const int sign = side == WHITE ? 1 : -1;  // credit to White
    const int wc = pos.whiteCastled, bc = pos.blackCastled;
    const bool whiteLost = pos.whiteKingMoved != 0 || pos.whiteRookHMoved != 0 || pos.whiteRookAMoved != 0;
    const bool blackLost = pos.blackKingMoved != 0 || pos.blackRookHMoved != 0 || pos.blackRookAMoved != 0;
    if (wc != 0)
        score += sign * (20 + (wc < 20 ? 20 - wc : 0));
    else if (bc != 0)
        score -= sign * (20 + (bc < 20 ? 20 - bc : 0));
    if (wc == 0 && whiteLost)
        score -= sign * 15;
    else if (bc == 0 && blackLost)
        score += sign * 15;

    score -= kingShelter(side);
    score += kingShelter(other);

    const int t4 = clockMs();
    castleSeconds += (t4 - t3) * 0.001;
    evalSeconds += (t4 - t0) * 0.001;
    return score;
}

}  // namespace korvel
