#include "search/bench.h"

#include "base/clock.h"
#include "base/output.h"
#include "base/settings.h"
#include "eval/evaluate.h"
#include "eval/tables.h"
#include "notation/fen.h"
#include "notation/notation.h"
#include "position/makemove.h"
#include "position/position.h"
#include "search/search.h"

namespace korvel {

namespace {

struct BenchPosition {
    const char* fen;
    int depth;
};

// Openings, middlegames full of captures, endgames and a mate: each at a
// depth that keeps the whole run to some seconds.
const BenchPosition benchPositions[] = {
    // The initial position and a few openings.
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 7},
    {"r1bqkbnr/pppp1ppp/2n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 3 3", 8},
    {"rnbqkb1r/pp2pppp/3p1n2/8/3NP3/2N5/PPP2PPP/R1BQKB1R b KQkq - 2 5", 7},
    // Middlegames with captures and tactics.
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 7},
    {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 8},
    {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 7},
    {"r1bq1rk1/pp2nppp/2n1p3/3pP3/1b1P4/2NB1N2/PP3PPP/R1BQK2R w KQ - 4 9", 7},
    // Endgames.
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 9},
    {"8/8/1p2k3/p1p5/P1P2K2/1P6/8/8 w - - 0 1", 10},
    {"8/5pk1/6p1/8/3R4/6P1/5PK1/3r4 w - - 0 1", 8},
    {"8/8/1k6/2b5/2pP4/8/5K2/8 b - d3 0 1", 9},
    // A mate in two: 1. Nf6+ gxf6 2. Bxf7#.
    {"r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1", 7},
};

}  // namespace

void runBench(int depth) {
    // A fixed-depth search of each position as the ab command runs it, full
    // window, from a clean slate, so that every count stands on its own.
    const int savedDepth = searchDepth;
    const int savedAnalysis = analysisMode, savedThinking = showThinking;
    analysisMode = 0;
    showThinking = 0;

    unsigned long long totalNodes = 0;
    const int start = clockMs();
    int n = 0;
    for (const BenchPosition& b : benchPositions) {
        n++;
        clearChecksumHistory();
        endgameKingTables = 0;
        initEvalTables();
        if (!loadFen(b.fen)) {
            out("Bench position %d could not be set up\n", n);
            continue;
        }
        clearMoveList(pvGuide);
        clearMoveList(lastPV);
        nodeCount = movesGenerated = extraMovesGenerated = quiescenceCount = 0;
        searchDepth = depth > 0 ? depth : b.depth;
        abAlpha = -SCORE_INF;
        abBeta = SCORE_INF;
        quietFixedDepthSearch();

        char text[32] = "none";
        if (lastFixedDepthMove.fromRow != -1) moveToAlgebraic(lastFixedDepthMove, text);
        out("Position %2d  depth %2d  nodes %12llu  move %-7s  score %6d\n", n, searchDepth,
            (unsigned long long)nodeCount, text, lastFixedDepthScore);
        flushOut();
        totalNodes += (unsigned long long)nodeCount;
    }
    const unsigned long long elapsed = (unsigned long long)(clockMs() - start);

    out("Nodes searched: %llu\n", totalNodes);
    out("Nodes/second: %llu\n", elapsed > 0 ? totalNodes * 1000 / elapsed : 0ULL);
    out("Total time (ms): %llu\n", elapsed);
    flushOut();

    searchDepth = savedDepth;
    analysisMode = savedAnalysis;
    showThinking = savedThinking;
}

}  // namespace korvel
