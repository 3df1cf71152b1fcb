// korvel_bench perft [runs]: perft 6 from the start position and perft 5 of
// the Kiwipete middlegame through make/unmake (no counting shortcuts at the
// leaves), leaves per second as the median of the runs.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "base/output.h"
#include "bench.h"
#include "bitboard/bitboard.h"
#include "eval/tables.h"
#include "movegen/movegen.h"
#include "notation/fen.h"
#include "position/makemove.h"
#include "position/position.h"

using namespace korvel;

// Each run reloads the position and clears the checksum history before the clock starts, so only
// the perft call is timed. A count that differs from the table is reported and makes the exit
// status 1, but the remaining runs and positions still go ahead.
int benchPerft(int argc, char** argv) {
    // No argument means 3 runs. Zero, a negative number or a word without leading digits becomes
    // 1, so rates has an entry when the median is taken.
    const int runs = argc >= 2 ? std::max(1, atoi(argv[1])) : 3;
    struct Case {
        const char* name;
        const char* fen;
        int depth;
        unsigned long long expected;
    } cases[] = {
        {"start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 6, 119060324ULL},
        {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 5, 193690690ULL},
    };
    initBitboardTables();
    initEvalTables();
    int status = 0;
    for (const Case& c : cases) {
        std::vector<double> rates;
        for (int i = 0; i < runs; i++) {
            loadFen(c.fen);
            clearChecksumHistory();
            auto t0 = std::chrono::steady_clock::now();
            unsigned long long n = perft(c.depth);
            double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (n != c.expected) {
                out("%s: perft %d gave %llu, expected %llu\n", c.name, c.depth, n, c.expected);
                status = 1;
            }
            rates.push_back(n / s);
        }
        std::sort(rates.begin(), rates.end());
        // Index size / 2 is the exact middle for an odd number of runs (1 of 0..2 for three). For
        // four runs it is 2, the higher of the two middle rates.
        out("%-9s perft %d: %llu leaves, median %.1f M leaves/s over %d runs\n", c.name, c.depth, c.expected,
            rates[rates.size() / 2] / 1e6, runs);
    }
    return status;
}
