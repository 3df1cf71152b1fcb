// Cost of one makeMove + unmakeMove pair on a middlegame position, over all
// of its legal moves in turn: the median of several timed runs.
#include <algorithm>
#include <chrono>
#include <vector>

#include "base/output.h"
#include "base/settings.h"
#include "bench.h"
#include "bitboard/bitboard.h"
#include "eval/tables.h"
#include "movegen/movegen.h"
#include "position/makemove.h"
#include "position/movelist.h"
#include "position/position.h"

using namespace korvel;

namespace {

// An open game after 1. e4 d5 2. exd5 Qxd5 3. Nf3 e5 4. Be2 Nc6 5. O-O Bg4
// 6. b3 O-O-O 7. Bb2: both sides castled, captures and checks about.
void setUpMiddlegame() {
    setInitialPosition();
    initBitboardTables();
    initEvalTables();
    computeMaterialSums();
    clearChecksumHistory();
    rebuildChecksum();
    const Move line[] = {
        {1, 4, 3, 4, 0, 0}, {6, 3, 4, 3, 0, 0}, {3, 4, 4, 3, PAWN, 0}, {7, 3, 4, 3, PAWN, 0}, {0, 6, 2, 5, 0, 0},
        {6, 4, 4, 4, 0, 0}, {0, 5, 1, 4, 0, 0}, {7, 1, 5, 2, 0, 0},    {0, 4, 0, 6, 0, 0},    {7, 2, 3, 6, 0, 0},
        {1, 1, 2, 1, 0, 0}, {7, 4, 7, 2, 0, 0}, {0, 2, 1, 1, 0, 0},
    };
    for (const Move& m : line) makeMove(m);
}

}  // namespace

int benchMakeMove(int argc, char** argv) {
    long pairs = argc > 1 ? leadingInt(argv[1]) : 4000000;
    int runs = argc > 2 ? leadingInt(argv[2]) : 9;
    if (pairs < 1) pairs = 1;
    if (runs < 1) runs = 1;

    setUpMiddlegame();
    MoveList list;
    generateMatrixMoves(list, 0);
    std::vector<Move> moves;
    for (MoveNode* n = list.head; moves.size() < (size_t)list.count; n = n->next) moves.push_back(n->move);
    clearMoveList(list);
    const int n = (int)moves.size();

    std::vector<double> ns;
    for (int r = 0; r < runs; r++) {
        auto start = std::chrono::steady_clock::now();
        int k = 0;
        for (long i = 0; i < pairs; i++) {
            const Move& m = moves[k];
            makeMove(m);
            unmakeMove(m);
            if (++k == n) k = 0;
        }
        auto stop = std::chrono::steady_clock::now();
        ns.push_back(std::chrono::duration<double, std::nano>(stop - start).count() / pairs);
    }
    std::vector<double> sorted = ns;
    std::sort(sorted.begin(), sorted.end());
    out("make+unmake: %d legal moves, %ld pairs per run, %d runs\n", n, pairs, runs);
    out("runs (ns/pair):");
    for (double v : ns) out(" %.2f", v);
    out("\nmedian: %.2f ns per pair\n", sorted[sorted.size() / 2]);
    return 0;
}
