// Several threads probing tables not yet loaded: each table is mapped and
// checked once, under its lock, and every thread gets the answers of a
// single thread. Built under ThreadSanitizer too (make test-threads).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "bitboard/bitboard.h"
#include "strong/fen.h"
#include "strong/strong.h"
#include "syzygy/syzygy.h"

namespace korvel::syzygy {
namespace {

using namespace strong;

TEST(SyzygyThreads, ProbeAlike) {
    initBitboardTables();
    initStrong();
    const std::string data = std::string(KORVEL_SOURCE_DIR) + "/tests/syzygy/data";
    const char* fens[] = {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "8/6K1/8/1pP2k2/8/8/8/8 w - b6 0 1",
                          "7k/8/8/8/8/8/P7/K7 w - - 0 1", "8/8/8/8/8/2k5/2Q5/7K b - - 0 1"};
    auto probeAll = [&](std::vector<int>& out, int rounds) {
        Board* b = new Board;
        for (int round = 0; round < rounds; round++)
            for (const char* fen : fens) {
                loadLeanFen(*b, fen);
                bool ok, okDtz;
                const int w = probeWdl(*b, &ok);
                const int d = probeDtz(*b, &okDtz);
                if (round == 0) out.push_back(ok && okDtz ? 1000 * w + d : 99999);
            }
        delete b;
    };
    ASSERT_EQ(syzygyInit(data), 6);
    std::vector<int> expected;
    probeAll(expected, 1);
    ASSERT_EQ(syzygyInit(data), 6);  // the tables to be loaded again
    std::vector<std::vector<int>> got(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) threads.emplace_back([&, t] { probeAll(got[t], 10); });
    for (auto& t : threads) t.join();
    for (int t = 0; t < 4; t++) EXPECT_EQ(got[t], expected);
    EXPECT_TRUE(syzygyTakeProblems().empty());
    syzygyInit("");
}

}  // namespace
}  // namespace korvel::syzygy
