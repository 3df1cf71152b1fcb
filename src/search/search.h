// The tree search: alpha-beta with quiescence, the root search with book,
// iterative deepening and aspiration windows, and the fixed-depth search.
#pragma once
#include "position/movelist.h"

namespace korvel {

constexpr int SCORE_INF = 10001;
constexpr int MATE_THRESHOLD = 8000;

// Statistics of the running or last search.
extern long long nodeCount, movesGenerated, extraMovesGenerated, quiescenceCount;
extern int rootMovesSearched, rootMoveCount;
extern int rootEval;
extern int searchEndMs;

// The principal-variation table of the current iteration: searchDepth rows.
extern MoveList* pvTable;
extern MoveList pvGuide, lastPV, rootMoveCache;

int alphaBeta(int depth, int rootSide, int alpha, int beta, Move& out);
int quiesce(int remaining, int rootSide, int alpha, int beta);
int recaptureAdjust(int rootSide, int score, Move m);

// gameMoves: the moves played so far, newest first (for the book).
Move rootSearch(const MoveList& gameMoves);
// While the book is in use: one of its replies for the game so far, chosen
// at random and announced ("Book: Choosing i/n"); when it has none, the book
// is left for the rest of the game and false returned.
bool chooseBookMove(const MoveList& gameMoves, Move& chosen);
// The same choice without the announcement: reply `choice` of `count`.
bool pickBookMove(const MoveList& gameMoves, Move& chosen, int& choice, int& count);
void fixedDepthSearch();

// Releases every list the search holds (at quit).
void releaseSearchLists();

// When set, the search stops (as on a time-out) once input is waiting on
// standard input: an analysis or hint without a time limit.
extern int stopOnInput;

// The PV table's rows: allocated once and reused; `rows` empty rows.
void allocatePvTable(int rows);
void releasePvTable();
void emptyPvRows();

// The captured-piece field a move gets from the board: the piece on its
// destination, or EP_CAPTURE for a pawn moving diagonally onto an empty square.
int capturedPieceOnBoard(const Move& m);
// 1 when m can be played here as it stands: on the board, legal, its
// captured piece agreeing with the board and its promotion field sound.
int isPlayableMove(const Move& m);

// The result of the last fixedDepthSearch (fromRow -1 when no move completed).
extern Move lastFixedDepthMove;
extern int lastFixedDepthScore;
// fixedDepthSearch without any output (the benchmark).
void quietFixedDepthSearch();

}  // namespace korvel
