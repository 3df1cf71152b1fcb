// Placeholders for functions whose modules are still being written. Each is
// weak: the real definition replaces it at link time. This file goes away
// once every module is in.
#include <cstdio>
#include <cstdlib>

#include "book/book.h"
#include "book/pgn.h"
#include "bitboard/bbgen.h"
#include "console/board.h"
#include "console/commands.h"
#include "console/engine.h"
#include "search/bench.h"
#include "console/startup.h"
#include "eval/evaluate.h"
#include "movegen/attack.h"
#include "movegen/movegen.h"
#include "notation/fen.h"
#include "notation/fentest.h"
#include "notation/notation.h"
#include "search/search.h"
#include "search/thinking.h"

// The do/while wrapper makes the macro a single statement that takes a semicolon. Because abort
// does not return, the non-void functions below need no return statement. The message goes
// straight to stderr, which is unbuffered, so it appears before the abort; text still buffered for
// standard output may be lost.
#define PENDING(name)                                  \
    do {                                               \
        fprintf(stderr, "not yet built: %s\n", name); \
        abort();                                       \
    } while (0)
// Applies to variables as well as functions: an ordinary definition in another object file wins
// over the weak one without a duplicate-symbol error.
#define W __attribute__((weak))

namespace korvel {

// The weak variables in this file are zero-initialised, so code that only reads or adds to them
// runs normally; only the functions stop the program.
W int moveFailCondition;
// The parameter types have to match those in the included headers. A different list would define a
// separate overload and leave the declared function without a definition.
W int inCheck(int) { PENDING("inCheck"); }
W int isPathBlocked(Move) { PENDING("isPathBlocked"); }
W int isPseudoLegal(Move) { PENDING("isPseudoLegal"); }
W int isSquareAttacked(int, int, int) { PENDING("isSquareAttacked"); }
W int leavesKingInCheck(Move) { PENDING("leavesKingInCheck"); }
W int isLegalMove(Move) { PENDING("isLegalMove"); }

// generateBitboardMoves adds its elapsed time here, so the variable must be defined somewhere for
// that code to link.
W double moveGenSeconds;
W void generateMatrixMoves(MoveList&, int) { PENDING("generateMatrixMoves"); }
W void refreshGameState() { PENDING("refreshGameState"); }
W uint64_t perft(int) { PENDING("perft"); }

// Both functions have ordinary definitions in src/bitboard/bbgen.cpp, so a program linked with
// that object does not run these bodies.
W void generateBitboardMoves(MoveList&, int) { PENDING("generateBitboardMoves"); }
W void testGenerators() { PENDING("testGenerators"); }

W long long evalCount;
W double mateSeconds, repetitionSeconds, doubledPawnSeconds, castleSeconds, evalSeconds;
W int searchStartMs;
W int abortSearch;
W int evaluate(int) { PENDING("evaluate"); }
W int kingShelter(int) { PENDING("kingShelter"); }
W int hasLegalMove() { PENDING("hasLegalMove"); }

W int loadFen(const char*) { PENDING("loadFen"); }

W Move parseCoordinateMove(const char*) { PENDING("parseCoordinateMove"); }
W Move parseAlgebraicMove(const char*) { PENDING("parseAlgebraicMove"); }
W void moveToCoordinate(Move, char*) { PENDING("moveToCoordinate"); }
W void moveToAlgebraic(Move, char*) { PENDING("moveToAlgebraic"); }

W long long nodeCount, movesGenerated, extraMovesGenerated, quiescenceCount;
W int rootMovesSearched, rootMoveCount;
W int rootEval;
W int searchEndMs;
// Stays a null pointer while this definition is the one in use, so it must not be indexed then.
W MoveList* pvTable;
W MoveList pvGuide, lastPV, rootMoveCache;
W Move rootSearch(const MoveList&) { PENDING("rootSearch"); }
W void fixedDepthSearch() { PENDING("fixedDepthSearch"); }
// Does nothing instead of aborting, so clean-up code can call it even when no search is linked in.
W void releaseSearchLists() {}

W void printMoveList(const MoveList&) { PENDING("printMoveList"); }
W void printSearchStats() { PENDING("printSearchStats"); }

W int probeBook(BookList&, const MoveList&) { PENDING("probeBook"); }
W int updateBook(const MoveList&) { PENDING("updateBook"); }
W bool createBook() { PENDING("createBook"); }
W int buildBookFromPgn(const char*, int) { PENDING("buildBookFromPgn"); }
W void showBook(const MoveList&) { PENDING("showBook"); }
W void clearBookList(BookList&) { PENDING("clearBookList"); }
W void writeGameLog(const MoveList&) { PENDING("writeGameLog"); }
W int readPgnGame(FILE*, MoveList&) { PENDING("readPgnGame"); }
W void runFenTest(const char*) { PENDING("runFenTest"); }

W void drawboard() { PENDING("drawboard"); }
W char squareChar(int, int) { PENDING("squareChar"); }

W int engineColour;
W MoveList gameHistory;
W char opponentName[60];
W int engineClock, opponentClock;
W void commandLoop() { PENDING("commandLoop"); }

W void takeEngineTurn() { PENDING("takeEngineTurn"); }
W int clockBudget() { PENDING("clockBudget"); }
W void hintCommand() { PENDING("hintCommand"); }
W void analysisCommand() { PENDING("analysisCommand"); }
W void abCommand(int, int) { PENDING("abCommand"); }
W void runBench(int) { PENDING("runBench"); }

W void helpargs() { PENDING("helpargs"); }
W void stripNewlines(char*) { PENDING("stripNewlines"); }
W void startup(int, char**) { PENDING("startup"); }

}  // namespace korvel
