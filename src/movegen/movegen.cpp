/*
 * Proposes moves for the side to move from the global pos and keeps those isLegalMove accepts, so
 * the piece helpers may offer too many squares but must not miss one. A move's place in the list
 * depends on whether it goes through addMove or appendMove. refreshGameState runs this generator
 * for its move count and check flags, then sums the material. perft takes another path: it draws
 * on the bitboard generator and tests the king after each move is made.
 */
#include "movegen/movegen.h"

#include <initializer_list>

#include "base/clock.h"
#include "bitboard/bbgen.h"
#include "movegen/attack.h"
#include "position/makemove.h"
#include "position/position.h"

namespace korvel {

double moveGenSeconds = 0;

namespace {

inline bool onBoard(int r, int c) { return r >= 0 && r < 8 && c >= 0 && c < 8; }

// A candidate of a piece other than a pawn: captures to the front, quiet
// moves to the back; capture mode skips quiet candidates.
inline void pieceCandidate(MoveList& list, int mode, int fr, int fc, int tr, int tc) {
    // Must come before the Move is built, because the captured piece is read from
    // pos.board[tr][tc] and king and knight steps can leave the board.
    if (!onBoard(tr, tc)) return;
    Move m{fr, fc, tr, tc, pos.board[tr][tc].piece, 0};
    if (mode == 1 && m.piece == EMPTY) return;
    if (!isLegalMove(m)) return;
    if (m.piece != EMPTY)
        addMove(list, m);
    else
        appendMove(list, m);
}

// Offers all eight squares of the row and of the column, including the rook's own square and those
// behind a blocker; isLegalMove has to refuse these.
void rookCandidates(MoveList& list, int mode, int r, int c) {
    for (int k = 0; k < 8; k++) pieceCandidate(list, mode, r, c, r, k);
    for (int k = 0; k < 8; k++) pieceCandidate(list, mode, r, c, k, c);
}

void bishopCandidates(MoveList& list, int mode, int r, int c) {
    static const int dirs[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    // Each diagonal runs to the edge and does not stop at a piece, so blocked squares too are left
    // to isLegalMove.
    for (const auto& d : dirs)
        for (int k = 1; onBoard(r + d[0] * k, c + d[1] * k); k++)
            pieceCandidate(list, mode, r, c, r + d[0] * k, c + d[1] * k);
}

// The caller has tested legality once with a queen; the four choices share the same squares. Each
// one goes in at the front, so the last of order ends up first: White's four begin with the
// bishop.
void addPromotions(MoveList& list, Move m, const int order[4]) {
    for (int i = 0; i < 4; i++) {
        m.promote = order[i];
        addMove(list, m);
    }
}

void pawnCandidates(MoveList& list, int mode, int r, int c, int colour) {
    static const int whiteOrder[4] = {QUEEN, ROOK, KNIGHT, BISHOP};
    static const int blackOrder[4] = {QUEEN, ROOK, BISHOP, KNIGHT};
    const int dir = colour == WHITE ? 1 : -1;
    const int lastRow = colour == WHITE ? 7 : 0;
    const int* order = colour == WHITE ? whiteOrder : blackOrder;
    const int r1 = r + dir;
    if (r1 < 0 || r1 > 7) return;
    if (mode == 0) {
        Move step{r, c, r1, c, pos.board[r1][c].piece == EMPTY ? 0 : pos.board[r1][c].piece, 0};
        // A push never captures, so piece stays 0 even when the square ahead is occupied, and
        // isLegalMove must refuse the blocked push.
        step.piece = 0;
        if (r1 != lastRow) {
            if (isLegalMove(step)) appendMove(list, step);
        } else {
            step.promote = QUEEN;
            if (isLegalMove(step)) addPromotions(list, step, order);
        }
        // Tried from any row that leaves room, not just the starting one: a white pawn on row 3
        // offers row 5, and isLegalMove turns it down.
        const int r2 = r + 2 * dir;
        if (r2 >= 0 && r2 <= 7) {
            Move dbl{r, c, r2, c, 0, 0};
            if (isLegalMove(dbl)) appendMove(list, dbl);
        }
    }
    // Runs in both modes, so capture mode still gets capturing promotions, while promotions by a
    // plain push belong to mode 0.
    for (int side = 0; side < 2; side++) {
        const int tc = side == 0 ? c - 1 : c + 1;
        if (tc < 0 || tc > 7) continue;
        const int dest = pos.board[r1][tc].piece;
        if (r1 != lastRow) {
            // An empty diagonal square is offered as en passant without looking at pos.ippawn; the
            // legality test decides whether the right exists.
            Move cap{r, c, r1, tc, dest == EMPTY ? EP_CAPTURE : dest, 0};
            if (!isLegalMove(cap)) continue;
            // White's pawn captures go to the front and Black's to the back, so a caller cannot
            // count on captures preceding quiet moves.
            if (colour == WHITE)
                addMove(list, cap);
            else
                appendMove(list, cap);
        } else {
            Move cap{r, c, r1, tc, dest, QUEEN};
            if (isLegalMove(cap)) addPromotions(list, cap, order);
        }
    }
}

}  // namespace

void generateMatrixMoves(MoveList& list, int mode) {
    const int t0 = clockMs();
    clearMoveList(list);
    const int side = pos.sideToMove;
    static const int knightSteps[8][2] = {{2, 1}, {2, -1}, {1, 2}, {1, -2}, {-2, 1}, {-2, -1}, {-1, 2}, {-1, -2}};
    static const int kingSteps[8][2] = {{1, -1}, {1, 0}, {1, 1}, {0, -1}, {0, 1}, {-1, -1}, {-1, 0}, {-1, 1}};
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) {
            const Square& s = pos.board[r][c];
            if (s.piece == EMPTY || s.colour != side) continue;
            switch (s.piece) {
                case PAWN:
                    pawnCandidates(list, mode, r, c, side);
                    break;
                case KNIGHT:
                    for (const auto& d : knightSteps) pieceCandidate(list, mode, r, c, r + d[0], c + d[1]);
                    break;
                case BISHOP:
                    bishopCandidates(list, mode, r, c);
                    break;
                case ROOK:
                    rookCandidates(list, mode, r, c);
                    break;
                case QUEEN:
                    rookCandidates(list, mode, r, c);
                    bishopCandidates(list, mode, r, c);
                    break;
                case KING:
                    for (const auto& d : kingSteps) pieceCandidate(list, mode, r, c, r + d[0], c + d[1]);
                    // Castling is offered as a king step of two columns with no look at rights or
                    // rooks here; makeMove later recognises it by those same squares.
                    if (mode == 0)
                        for (int dc : {2, -2}) {
                            if (!onBoard(r, c + dc)) continue;
                            Move castle{r, c, r, c + dc, 0, 0};
                            if (isLegalMove(castle)) appendMove(list, castle);
                        }
                    break;
            }
        }
    moveGenSeconds += (clockMs() - t0) * 0.001;
}

// Only the side to move gets a new move count; the other side's count keeps its old value. Piece
// counts and strengths are rebuilt for both.
void refreshGameState() {
    pos.whitePieceCount = pos.blackPieceCount = 0;
    pos.whiteStrength = pos.blackStrength = 0;
    MoveList list;
    generateMatrixMoves(list, 0);
    if (pos.sideToMove == BLACK) {
        pos.blackMoveCount = list.count;
        pos.blackInCheck = inCheck(BLACK);
        // In a legal position the side that has just moved cannot be in check, so its flag is
        // cleared without a test.
        pos.whiteInCheck = 0;
    } else {
        pos.whiteMoveCount = list.count;
        pos.whiteInCheck = inCheck(WHITE);
        pos.blackInCheck = 0;
    }
    clearMoveList(list);
    static const int strength[7] = {0, 1, 3, 3, 5, 9, 0};
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) {
            const Square& s = pos.board[r][c];
            if (s.piece == EMPTY) continue;
            if (s.colour == WHITE) {
                pos.whitePieceCount++;
                pos.whiteStrength += strength[s.piece];
            } else {
                pos.blackPieceCount++;
                pos.blackStrength += strength[s.piece];
            }
        }
}

uint64_t perft(int depth) {
    if (depth <= 0) return 1;
    MoveList list;
    generateBitboardMoves(list, 0);
    uint64_t nodes = 0;
    while (list.count > 0) {
        // The move is copied out before its entry is removed, since it is needed again for
        // unmakeMove.
        Move m = list.head->move;
        removeFirstMove(list);
        makeMove(m);
        // makeMove has already switched sides, so 1 - pos.sideToMove is the mover. A move that
        // leaves its own king in check adds nothing but must still be unmade.
        if (!inCheck(1 - pos.sideToMove)) nodes += depth == 1 ? 1 : perft(depth - 1);
        unmakeMove(m);
    }
    return nodes;
}

}  // namespace korvel
