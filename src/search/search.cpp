/*
 * Chooses a move by minimax with alpha-beta bounds: scores are kept from rootSide's view, so nodes
 * where that side moves maximise and the others minimise. rootSearch tries the book, then deepens
 * ply by ply, running alphaBeta in a window around the previous score and again if the result
 * falls outside it. On the last ply alphaBeta may pass captures to quiesce, and leaf scores go
 * through recaptureAdjust. The global searchDepth tells alphaBeta which node is the root and how
 * far off a mate is, so it must equal the depth passed in. Best lines rise through pvTable into
 * pvGuide, which orders the next pass.
 */
#include "search/search.h"

#include <cstdlib>

#include "base/clock.h"
#include "base/fatal.h"
#include "base/input.h"
#include "base/output.h"
#include "base/settings.h"
#include "bitboard/bbgen.h"
#include "bitboard/bitboard.h"
#include "book/book.h"
#include "eval/evaluate.h"
#include "eval/tables.h"
#include "movegen/attack.h"
#include "movegen/movegen.h"
#include "notation/notation.h"
#include "position/makemove.h"
#include "position/position.h"
#include "search/thinking.h"

namespace korvel {

long long nodeCount, movesGenerated, extraMovesGenerated, quiescenceCount;
int rootMovesSearched, rootMoveCount;
int rootEval;
int searchEndMs;

MoveList* pvTable;
// pvGuide is used up move by move during a pass, lastPV is the untouched copy it is refilled from,
// and rootMoveCache carries the root moves still to be searched from a fail-high into its
// re-search.
MoveList pvGuide, lastPV, rootMoveCache;

int stopOnInput;
int hardTimeMs = 0;
Move lastFixedDepthMove{-1, -1, -1, -1, 0, 0};
int lastFixedDepthScore = 0;

namespace {

// The rows of the PV table live in one array that only ever grows, so an
// iteration neither allocates nor frees anything but list nodes.
MoveList* pvRows = nullptr;
// Capacity counts the MoveLists allocated, rows in use those the current iteration owns.
// emptyPvRows and releasePvTable go by the second, and the array itself stays allocated between
// searches.
int pvCapacity = 0;
int pvRowsInUse = 0;

// How often (in nodes) a search that stops on input looks at standard input.
constexpr long long INPUT_CHECK_MASK = 4095;
// How often (in nodes) a search with a hard time limit reads the clock.
constexpr long long TIME_CHECK_MASK = 1023;

inline int thinking() { return analysisMode || showThinking; }

// Row `row` becomes m followed by a copy of row `row + 1` (or m alone when
// there is no following row to copy).
inline void rebuildRow(int row, const Move& m, bool withNext) {
    MoveList& r = pvTable[row];
    // addMove puts its move at the head, so the continuation is copied first and m added last.
    clearMoveList(r);
    if (withNext) copyMoveList(r, pvTable[row + 1]);
    addMove(r, m);
}

// Moves every node equal to p to the front, the others keeping their order.
void moveGuideToFront(MoveList& list, const Move& p) {
    if (list.count < 2) return;
    // The nodes are relinked in place into two chains, which are then joined; nothing is allocated
    // and count stays as it is. With p = A, the list A B A C becomes A A B C.
    MoveNode* frontHead = nullptr;
    MoveNode* frontTail = nullptr;
    MoveNode* restHead = nullptr;
    MoveNode* restTail = nullptr;
    MoveNode* n = list.head;
    for (int i = 0; i < list.count; i++) {
        // The successor is saved before n is relinked, and the walk goes by count, so the last
        // node's next pointer is not relied on.
        MoveNode* next = (i + 1 < list.count) ? n->next : nullptr;
        if (movesEqual(n->move, p)) {
            if (frontTail) frontTail->next = n; else frontHead = n;
            frontTail = n;
        } else {
            if (restTail) restTail->next = n; else restHead = n;
            restTail = n;
        }
        n = next;
    }
    if (!frontHead) return;  // order unchanged
    if (restHead) {
        frontTail->next = restHead;
        list.head = frontHead;
        list.tail = restTail;
        // The last node of the rest may still point at a node that has moved to the front; without
        // this the list would run in a circle.
        restTail->next = nullptr;
    } else {
        list.head = frontHead;
        list.tail = frontTail;
        frontTail->next = nullptr;
    }
}

// Turns a mate found at a node without moves into a score by distance. The mating move was made
// one ply earlier, hence 201 here against 200 in alphaBeta: at ply 3 (searchDepth - depth = 3)
// this gives 198 * 50 = 9900, the same as alphaBeta gives a mating move made at ply 2.
inline int convertNoMoveScore(int e, int depth) {
    if (e == MATE_SCORE) return (depth - searchDepth + 201) * 50;
    if (e == -MATE_SCORE) return (searchDepth - depth - 201) * 50;
    return e;
}

// The four straight directions come first and the four diagonals last; attackedBy tells rook rays
// from bishop rays by d < 4, so the order matters.
constexpr int DIRECTIONS[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};

// rayMask[d][sq]: every square from sq to the edge in direction d, so that a
// ray without a slider of the right kind on it is never walked.
struct RayMasks {
    // The starting square itself is left out. For direction {1, 0} and square 0 the mask holds
    // squares 8, 16 and so on up to 56.
    Bitboard mask[8][64];
    RayMasks() {
        for (int d = 0; d < 8; d++)
            for (int sq = 0; sq < 64; sq++) {
                Bitboard b = 0;
                int r = sq / 8 + DIRECTIONS[d][0], c = sq % 8 + DIRECTIONS[d][1];
                while (r >= 0 && r <= 7 && c >= 0 && c <= 7) {
                    b |= Bitboard(1) << (8 * r + c);
                    r += DIRECTIONS[d][0];
                    c += DIRECTIONS[d][1];
                }
                mask[d][sq] = b;
            }
    }
};
const RayMasks rays;

// Does any piece of `side` attack (row, col) by the movement rules alone?
// Exactly the squares from which a pseudo-legal move of that side reaches
// an occupied destination of the other colour.
int attackedBy(int side, int row, int col) {
    const int sq = squareIndex(row, col);
    if (knightAttacks[sq] & pieceBoard[KNIGHT][side]) return 1;
    if (kingAttacks[sq] & pieceBoard[KING][side]) return 1;
    // Pawns capture diagonally forwards: a white pawn one row below.
    const int pr = side == WHITE ? row - 1 : row + 1;
    if (pr >= 0 && pr <= 7) {
        if (col > 0) {
            const Square& s = pos.board[pr][col - 1];
            if (s.piece == PAWN && s.colour == side) return 1;
        }
        if (col < 7) {
            const Square& s = pos.board[pr][col + 1];
            if (s.piece == PAWN && s.colour == side) return 1;
        }
    }
    const Bitboard straight = pieceBoard[ROOK][side] | pieceBoard[QUEEN][side];
    const Bitboard diagonal = pieceBoard[BISHOP][side] | pieceBoard[QUEEN][side];
    for (int d = 0; d < 8; d++) {
        const Bitboard sliders = (d < 4 ? straight : diagonal) & rays.mask[d][sq];
        if (!sliders) continue;
        int r = row + DIRECTIONS[d][0], c = col + DIRECTIONS[d][1];
        // No edge test is needed: a slider is known to stand on this ray, so the walk meets it or
        // a blocker before leaving the board. This holds as long as pieceBoard and pos.board
        // agree.
        while (true) {
            const Square& s = pos.board[r][c];
            if (s.piece != EMPTY) {
                if (sliders & squareMask[squareIndex(r, c)]) return 1;
                break;
            }
            r += DIRECTIONS[d][0];
            c += DIRECTIONS[d][1];
        }
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- tables

void allocatePvTable(int rows) {
    // Growth doubles the request, with a floor of 64: depth 1 allocates 64 rows, which last up to
    // depth 64, and depth 65 allocates 130.
    if (rows > pvCapacity) {
        int capacity = rows < 64 ? 64 : rows * 2;
        MoveList* grown = allocationMustFail() ? nullptr : (MoveList*)realloc(pvRows, sizeof(MoveList) * capacity);
        if (!grown) {
            out("*** Error! Unable to allocate memory for PV table ***\n");
            flushOut();
            exitProgram();
        }
        // realloc keeps the old rows but leaves the added ones undefined, and clearMoveList below
        // needs valid lists.
        for (int i = pvCapacity; i < capacity; i++) grown[i] = MoveList{};
        pvRows = grown;
        pvCapacity = capacity;
    }
    for (int i = 0; i < rows; i++) clearMoveList(pvRows[i]);
    pvRowsInUse = rows;
    // Set on each call, since realloc may have moved the array.
    pvTable = pvRows;
}

void releasePvTable() {
    // Every row allocated for the iteration, whatever searchDepth says now.
    for (int i = 0; i < pvRowsInUse; i++) clearMoveList(pvRows[i]);
    pvRowsInUse = 0;
}

void emptyPvRows() {
    for (int i = 0; i < pvRowsInUse; i++) clearMoveList(pvRows[i]);
}

void releaseSearchLists() {
    releasePvTable();
    clearMoveList(pvGuide);
    clearMoveList(lastPV);
    clearMoveList(rootMoveCache);
}

// ---------------------------------------------------------------- the tree

int recaptureAdjust(int rootSide, int score, Move m) {
    // Expects m to be already made on the board. If m captured something and the side now to move
    // attacks its destination, the capturing piece is counted as lost, whether or not it is
    // defended. Mate scores pass through untouched so that their distance stays exact, and quiet
    // moves (piece 0) need no correction.
    if (score >= MATE_THRESHOLD || score <= -MATE_THRESHOLD || m.piece == 0) return score;
    const int side = pos.sideToMove;
    if (!attackedBy(side, m.toRow, m.toCol)) return score;
    const int v = pieceSquareTable[side][pos.board[m.toRow][m.toCol].piece][m.toRow][m.toCol];
    // The side that made m is the opponent of the side to move now.
    return rootSide == 1 - side ? score - v : score + v;
}

// Extends a line by at most `remaining` further plies. The evaluation is used where no move is
// generated or the last ply is reached; a node that has moves takes its value from those moves
// alone. Unlike alphaBeta, it makes each generated move without testing for check afterwards.
int quiesce(int remaining, int rootSide, int alpha, int beta) {
    const bool maxNode = pos.sideToMove == rootSide;
    int best = maxNode ? -SCORE_INF : SCORE_INF;
    if (countRepetitions() >= 3) return -DRAW_SCORE;

    MoveList list;
    generateMatrixMoves(list, 1);
    extraMovesGenerated += list.count;

    // Continues alphaBeta's mate scale past its last ply, 50 points less per ply. With searchDepth
    // 5, alphaBeta's last ply gives 196 * 50 = 9800, the first level here (remaining == qdepth)
    // 195 * 50 = 9750, and the next 9700.
    const int mateHere = (remaining - qdepth - searchDepth + 200) * 50;
    if (list.count == 0) {
        const int e = evaluate(rootSide);
        if (e == MATE_SCORE) return mateHere;
        if (e == -MATE_SCORE) return -mateHere;
        return e;
    }
    while (list.count > 0) {
        const Move m = list.head->move;
        nodeCount++;
        makeMove(m);
        int score = remaining > 1 ? quiesce(remaining - 1, rootSide, alpha, beta)
                                  : recaptureAdjust(rootSide, evaluate(rootSide), m);
        if (score == MATE_SCORE)
            score = mateHere;
        else if (score == -MATE_SCORE)
            score = -mateHere;
        unmakeMove(m);
        if (maxNode ? score > best : score < best) best = score;
        removeFirstMove(list);
        if (!maxNode) {
            // The cutoffs here are strict, so a score equal to the bound does not end the node,
            // while alphaBeta cuts on equality. The returned best may lie outside the window.
            if (score < alpha) {
                clearMoveList(list);
                return best;
            }
            if (score < beta) beta = score;
        } else {
            if (score > beta) {
                clearMoveList(list);
                return best;
            }
            if (score > alpha) alpha = score;
        }
    }
    return best;
}

// Returns the score from rootSide's view; `out` is written at the root alone, so handing it down
// to child calls does not disturb it. Rows of pvTable are indexed by ply, which means
// allocatePvTable(searchDepth) must have run first.
int alphaBeta(int depth, int rootSide, int alpha, int beta, Move& out) {
    const bool maxNode = pos.sideToMove == rootSide;
    const bool atRoot = depth == searchDepth;
    const int ply = searchDepth - depth;
    int best = maxNode ? -SCORE_INF : SCORE_INF;
    Move bestMove{-1, -1, -1, -1, 0, 0};
    int improved = 0;

    if (depth != 1 && countRepetitions() >= 3) return -DRAW_SCORE;

    MoveList list;
    // The cache is filled when the root fails high, and the next node entered is the root of the
    // re-search, which takes the list over and empties it. A cache left behind would give its
    // moves to the wrong position, so both root functions clear it before they start.
    if (rootMoveCache.count > 0) {
        copyMoveList(list, rootMoveCache);
        clearMoveList(rootMoveCache);
    } else {
        generateBitboardMoves(list, 0);
        movesGenerated += list.count;
    }

    if (list.count == 0) return convertNoMoveScore(evaluate(rootSide), depth);

    // Each node uses up one guide move, and the guided move is searched first, so the earlier best
    // line is followed down move by move until the guide is empty. A guide move that is not in the
    // list leaves the order alone.
    if (pvGuide.count > 0) {
        moveGuideToFront(list, pvGuide.head->move);
        removeFirstMove(pvGuide);
    }

    while (list.count > 0) {
        const Move m = list.head->move;
        nodeCount++;
        if (stopOnInput && (nodeCount & INPUT_CHECK_MASK) == 0 && inputWaiting()) abortSearch = 1;
        if (hardTimeMs > 0 && (nodeCount & TIME_CHECK_MASK) == 0 && clockMs() - searchStartMs >= hardTimeMs)
            abortSearch = 1;
        makeMove(m);
        // The generated moves may leave the mover's own king in check. After makeMove the mover is
        // 1 - sideToMove; such moves are dropped, though nodeCount has already counted them.
        if (inCheck(1 - pos.sideToMove)) {
            unmakeMove(m);
            removeFirstMove(list);
            continue;
        }
        if (atRoot) rootMovesSearched++;

        int score;
        if (depth == 1) {
            // Captures on the last ply continue in quiesce when qdepth allows it. For a quiet move
            // recaptureAdjust returns the evaluation unchanged, so its correction matters here
            // only for captures with qdepth 0.
            if (m.piece != 0 && qdepth > 0) {
                score = quiesce(qdepth, rootSide, alpha, beta);
                quiescenceCount++;
            } else {
                score = recaptureAdjust(rootSide, evaluate(rootSide), m);
            }
        } else if (atRoot && improved) {
            // A narrow test: does this move beat the best so far at all?
            const int s = alphaBeta(depth - 1, rootSide, best, best + 1, out);
            if (s < best + 1 || abortSearch) {
                score = s;
            } else {
                // The test has beaten the old best, so the move is recorded before the wider
                // search starts; if that one is aborted, `out` already names the better move.
                out = m;
                bestMove = m;
                best = s;
                if (thinking()) printNewBestLine(s, m);
                score = alphaBeta(depth - 1, rootSide, s - 1, beta, out);
            }
        } else {
            score = alphaBeta(depth - 1, rootSide, alpha, beta, out);
        }

        unmakeMove(m);
        removeFirstMove(list);

        // The move is taken back before this test, so the position is restored at each level as
        // the abort unwinds. The interrupted score is dropped and best covers the moves finished
        // before it.
        if (abortSearch) {
            clearMoveList(list);
            return best;
        }

        // A raw mate becomes a score by distance from the root, so that quicker mates rank higher:
        // at ply 0 it is 200 * 50 = 10000, at ply 2 it is 9900. Scores converted deeper down
        // normally differ from MATE_SCORE and pass as they are.
        if (score == MATE_SCORE)
            score = (depth - searchDepth + 200) * 50;
        else if (score == -MATE_SCORE)
            score = (searchDepth - depth - 200) * 50;

        if (maxNode) {
            if (score > best) {
                best = score;
                bestMove = m;
                if (atRoot) {
                    out = m;
                    // A winning mate ends the root at once, leaving the other moves untried. On
                    // the 50-point scale, mates up to ply 39 (161 * 50 = 8050) lie above the
                    // threshold; ply 40 gives exactly 8000 and does not.
                    if (score > MATE_THRESHOLD) {
                        if (thinking()) {
                            rebuildRow(0, m, searchDepth > 1);
                            printPVLine(best);
                        }
                        clearMoveList(list);
                        return score;
                    }
                }
            }
            if (score >= beta) {
                if (atRoot) {
                    // m has already been taken off the list, so it is put back in front of the
                    // moves not yet tried. The re-search then starts with the move that failed
                    // high and skips those already searched.
                    clearMoveList(rootMoveCache);
                    copyMoveList(rootMoveCache, list);
                    addMove(rootMoveCache, m);
                    if (thinking()) printCutoffLine(best, m);
                }
                clearMoveList(list);
                return best;
            }
            if (score > alpha) {
                alpha = score;
                improved = 1;
                if (atRoot && thinking()) {
                    rebuildRow(0, m, searchDepth > 1);
                    printPVLine(best);
                }
            }
        } else {
            if (score < best) {
                best = score;
                bestMove = m;
            }
            if (score <= alpha) {
                clearMoveList(list);
                return best;
            }
            if (score < beta) {
                beta = score;
                improved = 1;
            }
        }
    }

    // No move survived the check test, so evaluate decides what the dead end is worth. The row is
    // emptied because the parent would otherwise copy an older line behind its own move.
    if (best == SCORE_INF || best == -SCORE_INF) {
        const int e = convertNoMoveScore(evaluate(rootSide), depth);
        clearMoveList(pvTable[ply]);
        return e;
    }
    // At depth 1 this is the last row and there is no next one to copy, hence the depth > 1
    // condition.
    if (improved) rebuildRow(ply, bestMove, depth > 1);
    if (atRoot && best < alpha && thinking()) printFailLowLine();
    return best;
}

// ---------------------------------------------------------------- the root

static void completePiece(Move& m) {
    // Reads the captured piece from the board, so the position must be the one before m. A move
    // with fromRow -1 stands for "no move" and has no squares to look up.
    if (m.fromRow != -1) m.piece = capturedPieceOnBoard(m);
}

static int legalMoveCount() {
    MoveList list;
    generateMatrixMoves(list, 0);
    const int n = list.count;
    clearMoveList(list);
    return n;
}

Move rootSearch(const MoveList& gameMoves) {
    const int savedDepth = searchDepth;
    Move best{-1, -1, -1, -1, 0, 0};
    Move current = best;
    int previousScore = 0;
    int alpha = -SCORE_INF, beta = SCORE_INF;

    searchStartMs = clockMs();
    nodeCount = movesGenerated = extraMovesGenerated = quiescenceCount = 0;
    evalCount = 0;
    moveGenSeconds = evalSeconds = castleSeconds = doubledPawnSeconds = repetitionSeconds = mateSeconds = 0;
    // A cache left by an earlier search belongs to another position.
    clearMoveList(rootMoveCache);

    // Printed scores are shown relative to this evaluation, so it has to be set before any
    // thinking line appears.
    rootEval = evaluate(pos.sideToMove);
    clearMoveList(pvGuide);
    clearMoveList(lastPV);

    const bool fromBook = !analysisMode && chooseBookMove(gameMoves, best);
    if (!fromBook) {
        updateKingTables();
        if (thinking() && !xboardMode) {
            out("Dp  Time         Nodes       #       Score  Principal Variation\n");
            out("------------------------------------------------------------------------------\n");
        }
        abortSearch = 0;
        rootMoveCount = legalMoveCount();
        searchDepth = 0;
        while (!abortSearch) {
            // Raised before the call because alphaBeta recognises the root by depth ==
            // searchDepth.
            const int d = ++searchDepth;
            rootMovesSearched = 0;
            allocatePvTable(d);
            current.fromRow = -1;
            if (thinking() && !xboardMode) {
                out("%02d  ", d);
                flushOut();
            }
            int score = alphaBeta(d, pos.sideToMove, alpha, beta, current);
            completePiece(current);

            // The window is previousScore plus or minus epsilon, so a result on or outside its
            // edge is only a bound. If the last score was 40 and epsilon 30, the window is 10 to
            // 70: a 5 is searched again from -10001 to 6, a 90 from 89 to 10001.
            if (score <= alpha || score >= beta) {
                emptyPvRows();
                clearMoveList(pvGuide);
                // The first pass used up the guide, so it is refilled from the copy.
                copyMoveList(pvGuide, lastPV);
                int newAlpha, newBeta;
                if (score < previousScore + epsilon) {
                    newAlpha = -SCORE_INF;
                    newBeta = score + 1;
                    rootMovesSearched = 0;
                } else {
                    // The move that failed high is kept in case the re-search is aborted. It will
                    // be counted a second time, hence the -1, and clearing fromRow lets noResult
                    // show whether the re-search finished any move.
                    best = current;
                    previousScore = score;
                    rootMovesSearched -= 1;
                    newAlpha = score - 1;
                    newBeta = SCORE_INF;
                    current.fromRow = -1;
                }
                score = alphaBeta(d, pos.sideToMove, newAlpha, newBeta, current);
                completePiece(current);
            }

            if (!xboardMode) out("\b\b\b\b");

            const bool noResult = score == SCORE_INF || score == -SCORE_INF || current.fromRow == -1;
            if (noResult) {
                // Steps back so that the reported depth is the last one that gave a result.
                searchDepth--;
            } else {
                best = current;
                previousScore = score;
                alpha = score - epsilon;
                beta = score + epsilon;
                clearMoveList(pvGuide);
                clearMoveList(lastPV);
                copyMoveList(pvGuide, pvTable[0]);
                copyMoveList(lastPV, pvTable[0]);
            }
            releasePvTable();

            if (previousScore > MATE_THRESHOLD || previousScore < -MATE_THRESHOLD || abortSearch) break;
            // No result without a time-out means none will ever come (no
            // legal move, or the root itself repeated): repeating the same
            // depth would hang a search that never reads the clock.
            if (noResult) break;
            if (workCeiling.depth > 0 && d >= workCeiling.depth) break;
            if (searchTime > 0 && clockMs() - searchStartMs > searchTime) break;
        }
    }

    // Must be set before the statistics and the whisper line, which both work out the elapsed time
    // from it.
    searchEndMs = clockMs();
    if (debugMode || statsMode) printSearchStats();
    if (whisperMode) {
        out("tellics whisper Time: %.2lf Depth: %d Score: %+.2f PV: ", (searchEndMs - searchStartMs) * 0.001,
            searchDepth, (double)((float)(previousScore - rootEval) * 0.01f));
        printMoveList(lastPV);
        out("\n");
    }
    if (analysisMode) {
        if (best.fromRow == -1) {
            out("This game is finished. It cannot be searched further. (0 possible moves)\n");
        } else {
            char text[32];
            moveToAlgebraic(best, text);
            const int diff = previousScore - rootEval;
            const double pawns = (double)((float)diff * 0.01f);
            if (diff < 0)
                out("Best move is [%s] which scores %.2f\n", text, pawns);
            else
                out("Best move is [%s] which scores +%.2f\n", text, pawns);
        }
    }
    searchDepth = savedDepth;
    return best;
}

// One alpha-beta search of searchDepth plies in the window abAlpha..abBeta,
// with the depth mark and the closing backspaces when `verbose`.
static void runFixedDepth(bool verbose) {
    // A fixed-depth search is not bound by the clock of an earlier search.
    const int savedTime = searchTime;
    searchTime = 0;
    Move best{-1, -1, -1, -1, 0, 0};
    int bestScore = 0;
    abortSearch = 0;
    clearMoveList(rootMoveCache);

    // The counters, pvGuide and searchStartMs are not reset here; a caller that wants counts
    // independent of earlier searches clears the counters and lists first, as runBench does.
    rootMoveCount = legalMoveCount();
    rootMovesSearched = 0;
    allocatePvTable(searchDepth);
    Move current{-1, -1, -1, -1, 0, 0};
    if (verbose && analysisMode) {
        out("%02d  ", searchDepth);
        flushOut();
    }
    // There is no re-search: if the score falls on or outside abAlpha..abBeta, it is recorded as
    // the bound it is.
    const int score = alphaBeta(searchDepth, pos.sideToMove, abAlpha, abBeta, current);
    completePiece(current);
    if (verbose) out("\b\b\b\b");
    if (score != SCORE_INF && score != -SCORE_INF && current.fromRow != -1) {
        best = current;
        bestScore = score;
        clearMoveList(pvGuide);
        clearMoveList(lastPV);
        copyMoveList(pvGuide, pvTable[0]);
        copyMoveList(lastPV, pvTable[0]);
    }
    releasePvTable();
    searchTime = savedTime;
    lastFixedDepthMove = best;
    lastFixedDepthScore = bestScore;
}

void fixedDepthSearch() {
    const int savedDepth = searchDepth;
    // The depth is lowered for this run alone; the message below reports the depth used, and the
    // caller's setting is restored last.
    if (workCeiling.depth > 0 && searchDepth > workCeiling.depth) searchDepth = workCeiling.depth;
    runFixedDepth(true);
    // No completed move: the record has no algebraic text to show.
    char text[32] = "none";
    if (lastFixedDepthMove.fromRow != -1) moveToAlgebraic(lastFixedDepthMove, text);
    out("A depth %d search with ALPHA=%d BETA=%d returned move [%s] with score %d\n", searchDepth, abAlpha, abBeta,
        text, lastFixedDepthScore);
    // A window set by the user serves one search, after which the full window returns.
    abAlpha = -SCORE_INF;
    abBeta = SCORE_INF;
    searchDepth = savedDepth;
}

// Leaves its result in lastFixedDepthMove and lastFixedDepthScore. alphaBeta still prints its
// thinking lines if analysisMode or showThinking is set, so a silent run needs both at 0. The
// depth ceiling is not applied and the window is left as it was.
void quietFixedDepthSearch() { runFixedDepth(false); }

}  // namespace korvel
