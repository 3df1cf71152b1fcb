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
void fixedDepthSearch();

// Releases every list the search holds (at quit).
void releaseSearchLists();

// When set, the search stops (as on a time-out) once input is waiting on
// standard input: an analysis or hint without a time limit.
extern int stopOnInput;
// When above 0, the search stops (as on a time-out) once this many
// milliseconds have passed since it began, even within an iteration: the
// clock that holds nothing but an increment, where the move must come in
// time. searchTime alone is looked at only between iterations.
extern int hardTimeMs;

// The PV table's rows: allocated once and reused; `rows` empty rows.
void allocatePvTable(int rows);
void releasePvTable();
void emptyPvRows();


// The result of the last fixedDepthSearch (fromRow -1 when no move completed).
extern Move lastFixedDepthMove;
extern int lastFixedDepthScore;
// fixedDepthSearch without any output (the benchmark).
void quietFixedDepthSearch();

}  // namespace korvel
