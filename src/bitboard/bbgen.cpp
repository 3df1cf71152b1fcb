/*
 * Generates moves for the side to move from bitboards in which square s is row s / 8 and column s
 * % 8. Each generator forms a set of target squares, and the helpers turn those bits into Move
 * entries, reading the captured piece from pos.board, so the board and the bitboards must agree.
 * In mode 0 moves may leave the king in check; in mode 1 each candidate is played on the shared
 * position and taken back to weed those out. The static tables support the sliding-piece lookups,
 * and testGenerators times this generator against the matrix one.
 */
#include "bitboard/bbgen.h"
#include "bitboard/reach.h"

#include <initializer_list>

#include "base/clock.h"
#include "base/output.h"
#include "base/settings.h"
#include "movegen/attack.h"
#include "movegen/movegen.h"
#include "position/makemove.h"
#include "position/position.h"

namespace korvel {

DiagonalInfo diagInfo[64];
uint8_t reverseByte[256];
Bitboard fileSpread[256];

namespace {

// Fills the gathering tables before main(): they need only constants.
struct ReachTables {
    // Static objects in other files may be constructed earlier and would then find these tables
    // still zero, so they must not generate moves from their constructors.
    ReachTables() {
        for (int s = 0; s < 64; s++) {
            DiagonalInfo& d = diagInfo[s];
            d.maskA1H8 = d.maskA8H1 = 0;
            int r = s / 8, c = s % 8;
            int lr = r, lc = c;
            while (lr > 0 && lc > 0) lr--, lc--;
            // The walk down has stopped at the diagonal's lowest square, and its column is the
            // shift. Square 10 (row 1, column 2) walks to row 0, column 1, giving 1.
            d.shiftA1H8 = lc;
            for (int k = 0; lr + k < 8 && lc + k < 8; k++) d.maskA1H8 |= 1ULL << (8 * (lr + k) + lc + k);
            lr = r, lc = c;
            while (lr > 0 && lc < 7) lr--, lc++;
            // Counted from the right edge, since this diagonal runs towards lower columns as rows
            // rise. Square 27 (row 3, column 3) walks to row 0, column 6, giving 1.
            d.shiftA8H1 = 7 - lc;
            for (int k = 0; lr + k < 8 && lc - k >= 0; k++) d.maskA8H1 |= 1ULL << (8 * (lr + k) + lc - k);
        }
        // reverseByte mirrors the bits: 6 (bits 1 and 2) becomes 96 (bits 6 and 5). fileSpread
        // stands a byte up along column 0, one bit per row: 5 (bits 0 and 2) sets squares 0 and
        // 16.
        for (int b = 0; b < 256; b++) {
            int v = 0;
            for (int i = 0; i < 8; i++)
                if (b & (1 << i)) v |= 1 << (7 - i);
            reverseByte[b] = (uint8_t)v;
            Bitboard f = 0;
            for (int k = 0; k < 8; k++)
                if (b & (1 << k)) f |= 1ULL << (8 * k);
            fileSpread[b] = f;
        }
    }
} reachTables;


// Plays the move, asks whether the mover's king is attacked, takes it back.
inline bool passesCheckTest(const Move& m) {
    makeMove(m);
    // makeMove has passed the turn, so 1 - pos.sideToMove is the side that just moved. The answer
    // is kept in a local because the move must be taken back before returning.
    bool attacked = inCheck(1 - pos.sideToMove);
    unmakeMove(m);
    return !attacked;
}

// The set must not be empty, as __builtin_ctzll is undefined for 0. Binary 10100 returns 2 and
// leaves 10000.
inline int popLowest(Bitboard& b) {
    int s = __builtin_ctzll(b);
    b &= b - 1;
    return s;
}

}  // namespace

// For tests: the fast gathering must agree with the square-by-square one.
int gatheredFileOccupancy(Bitboard b, int col) { return fastFileOccupancy(b, col); }
int gatheredDiagOccupancyA1H8(Bitboard b, int s) { return fastDiagA1H8(b, s); }
int gatheredDiagOccupancyA8H1(Bitboard b, int s) { return fastDiagA8H1(b, s); }

// The caller must already have removed the mover's own pieces from targets, because whatever
// stands on a target is recorded as captured. Captures go in through addMove, quiet moves through
// appendMove.
void addTargetMoves(int from, MoveList& list, Bitboard targets, int mode) {
    const int fr = from / 8, fc = from % 8;
    while (targets) {
        int t = popLowest(targets);
        Move m{fr, fc, t / 8, t % 8, pos.board[t / 8][t % 8].piece, 0};
        if (mode == 1 && !passesCheckTest(m)) continue;
        if (m.piece != EMPTY)
            addMove(list, m);
        else
            appendMove(list, m);
    }
}

// Works back from each target to the pawn's origin: kind 1 is a single step, 2 a double step, 3 a
// capture from the next higher column and 4 one from the next lower. For White, target 35 (row 4,
// column 3) with kind 3 comes from row 3, column 4.
void addPawnTargets(int kind, MoveList& list, Bitboard targets, int mode) {
    const bool white = pos.sideToMove == WHITE;
    const int lastRow = white ? 7 : 0;
    while (targets) {
        int t = popLowest(targets);
        const int R = t / 8, F = t % 8;
        int fr, fc;
        switch (kind) {
            case 1: fr = white ? R - 1 : R + 1; fc = F; break;
            case 2: fr = white ? R - 2 : R + 2; fc = F; break;
            case 3: fr = white ? R - 1 : R + 1; fc = F + 1; break;
            default: fr = white ? R - 1 : R + 1; fc = F - 1; break;
        }
        Move m{fr, fc, R, F, pos.board[R][F].piece, 0};
        if (R == lastRow) {
            if (mode == 1) {
                // One test serves all four promotions, because the choice of piece on the last row
                // does not alter which lines to the mover's own king are blocked.
                Move test = m;
                test.promote = QUEEN;
                if (!passesCheckTest(test)) continue;
            }
            static const int order[4] = {BISHOP, KNIGHT, ROOK, QUEEN};
            for (int p : order) {
                m.promote = p;
                addMove(list, m);
            }
            continue;
        }
        if (mode == 1 && !passesCheckTest(m)) continue;
        if (kind <= 2)
            appendMove(list, m);
        else
            addMove(list, m);
    }
}

void generatePawnMoves(MoveList& list, int mode) {
    const int side = pos.sideToMove;
    const Bitboard P = pieceBoard[PAWN][side];
    if (!P) return;
    const Bitboard empty = ~(colourBoard[WHITE] | colourBoard[BLACK]);
    if (side == WHITE) {
        Bitboard S = (P << 8) & empty;
        addPawnTargets(1, list, S, mode);
        // Double steps are built from the single steps in S, so the square passed over must be
        // empty as well. The row mask keeps just the pawns that set out from row 1: 12 goes to 20,
        // then 28.
        addPawnTargets(2, list, (S << 8) & empty & rank4Mask, mode);
        // A shift by 7 wraps a pawn from column 0 to column 7: square 8 would reach 15. notFileH
        // drops that, and notFileA does the same for the shift by 9, where 15 would reach 24.
        addPawnTargets(3, list, (P << 7) & notFileH & colourBoard[BLACK], mode);
        addPawnTargets(4, list, (P << 9) & notFileA & colourBoard[BLACK], mode);
    } else {
        Bitboard S = (P >> 8) & empty;
        addPawnTargets(1, list, S, mode);
        addPawnTargets(2, list, (S >> 8) & empty & rank5Mask, mode);
        addPawnTargets(3, list, (P >> 9) & notFileH & colourBoard[WHITE], mode);
        addPawnTargets(4, list, (P >> 7) & notFileA & colourBoard[WHITE], mode);
    }
    // ippawn holds a column, negative when no en passant capture is possible. Up to two pawns, one
    // on each side of that column, can make the capture.
    const int e = pos.ippawn;
    const int row = side == WHITE ? 4 : 3;
    const int dest = side == WHITE ? 5 : 2;
    for (int c : {e - 1, e + 1}) {
        // The test on e is needed besides the one on c: with e = -1, the candidate e + 1 is 0, a
        // valid column.
        if (e < 0 || c < 0 || c > 7) continue;
        const Square& s = pos.board[row][c];
        if (s.piece != PAWN || s.colour != side) continue;
        // The target square itself is empty, so EP_CAPTURE stands in for the captured piece.
        Move m{row, c, dest, e, EP_CAPTURE, 0};
        if (mode == 1 && !passesCheckTest(m)) continue;
        addMove(list, m);
    }
}

void generateKingMoves(MoveList& list, int mode, int kingSquare) {
    const int side = pos.sideToMove;
    addTargetMoves(kingSquare, list, kingAttacks[kingSquare] & ~colourBoard[side], mode);
    const int home = side == WHITE ? 4 : 60;
    const int kingFlag = side == WHITE ? pos.whiteKingMoved : pos.blackKingMoved;
    if (kingSquare != home || kingFlag != 0) return;
    const int h = side == WHITE ? 0 : 7;
    const int other = 1 - side;
    const int hFlag = side == WHITE ? pos.whiteRookHMoved : pos.blackRookHMoved;
    const int aFlag = side == WHITE ? pos.whiteRookAMoved : pos.blackRookAMoved;
    // Checks the king's own square and the one it crosses, but not where it lands. In mode 1
    // passesCheckTest covers the landing square; in mode 0 a castling move into check can be
    // listed.
    if (hFlag == 0 && pos.board[h][5].piece == EMPTY && pos.board[h][6].piece == EMPTY &&
        !isSquareAttacked(h, 4, other) && !isSquareAttacked(h, 5, other)) {
        Move m{h, 4, h, 6, 0, 0};
        if (mode == 0 || passesCheckTest(m)) addMove(list, m);
    }
    // Column 1 must be empty for the rook to pass, but may be attacked, since the king does not
    // cross it.
    if (aFlag == 0 && pos.board[h][1].piece == EMPTY && pos.board[h][2].piece == EMPTY &&
        pos.board[h][3].piece == EMPTY && !isSquareAttacked(h, 4, other) && !isSquareAttacked(h, 3, other)) {
        Move m{h, 4, h, 2, 0, 0};
        if (mode == 0 || passesCheckTest(m)) addMove(list, m);
    }
}

void generateRookMoves(MoveList& list, int mode, int square) {
    const int side = pos.sideToMove;
    // No mask for own pieces is applied here, so rookReach itself has to leave them out, as
    // addTargetMoves requires.
    addTargetMoves(square, list, rookReach(square, colourBoard[side], colourBoard[1 - side]), mode);
}

void generateQueenMoves(MoveList& list, int mode, int square) {
    const int side = pos.sideToMove;
    const Bitboard own = colourBoard[side], opp = colourBoard[1 - side];
    addTargetMoves(square, list, rookReach(square, own, opp) | bishopReach(square, own, opp), mode);
}

void generateBitboardMoves(MoveList& list, int mode) {
    const int t0 = clockMs();
    clearMoveList(list);
    const int side = pos.sideToMove;
    generatePawnMoves(list, mode);
    generateKingMoves(list, mode,
                      side == WHITE ? 8 * pos.whiteKingRow + pos.whiteKingCol : 8 * pos.blackKingRow + pos.blackKingCol);
    const Bitboard own = colourBoard[side], opp = colourBoard[1 - side];
    // Pawns and the king are already done. The rest are taken in rising square order, which, with
    // the pawns-then-king start, fixes the order in which moves reach the list.
    Bitboard pieces = own & ~pieceBoard[PAWN][side] & ~pieceBoard[KING][side];
    while (pieces) {
        int s = popLowest(pieces);
        switch (pos.board[s / 8][s % 8].piece) {
            case KNIGHT:
                addTargetMoves(s, list, knightAttacks[s] & ~own, mode);
                break;
            case BISHOP:
                addTargetMoves(s, list, bishopReach(s, own, opp), mode);
                break;
            case ROOK:
                generateRookMoves(list, mode, s);
                break;
            case QUEEN:
                generateQueenMoves(list, mode, s);
                break;
        }
    }
    // clockMs counts whole milliseconds, so a call that ends within the same reading adds nothing.
    moveGenSeconds += (clockMs() - t0) * 0.001;
}

// Each run clears the list first, so the printed count belongs to one generation while the time
// covers all runs. The first two counts are both in mode 0 and can be compared directly; the third
// leaves out moves that expose the king.
void testGenerators() {
    // The ceiling can only lower the number of runs: 0, a negative value or anything from 2000 up
    // gives 2000.
    const int runs = workCeiling.generatorRuns > 0 && workCeiling.generatorRuns < 2000 ? workCeiling.generatorRuns : 2000;
    MoveList list;
    int t = clockMs();
    for (int i = 0; i < runs; i++) {
        clearMoveList(list);
        generateMatrixMoves(list, 0);
    }
    out("8x8 generation found %d moves in %2.2fs (for %d).\n", list.count, (clockMs() - t) * 0.001, runs);
    clearMoveList(list);
    t = clockMs();
    for (int i = 0; i < runs; i++) {
        clearMoveList(list);
        generateBitboardMoves(list, 0);
    }
    out("Bitboard generation found %d moves in %2.2fs (for %d).\n", list.count, (clockMs() - t) * 0.001, runs);
    clearMoveList(list);
    t = clockMs();
    for (int i = 0; i < runs; i++) {
        clearMoveList(list);
        generateBitboardMoves(list, 1);
    }
    out("Bitboard gen w/ check found %d moves in %2.2fs (for %d).\n", list.count, (clockMs() - t) * 0.001, runs);
    clearMoveList(list);
}

}  // namespace korvel
