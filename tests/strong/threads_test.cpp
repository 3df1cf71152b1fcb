// Several search threads on one shared table: the same mates found, every
// thread stopped by a stop, the clock or the node limit, and a table that
// never hands out an entry torn by two writers. Built also under
// ThreadSanitizer (make test), where these searches must raise no report.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "strong/movegen.h"
#include "strong/tt.h"
#include "strong_fixture.h"

using namespace korvel;
using namespace korvel::strong;
using namespace korvel::strong::testing;

namespace {

const char* const MIDDLEGAME = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";

bool isLegal(const Board& position, SMove m) {
    Board b = position;
    if (m == NO_MOVE || !isPseudoLegal(b, m)) return false;
    return makeMove(b, m);
}

// Runs the search on a thread of its own; a search that has not ended
// after a minute is stopped and reported, so a hang fails instead of
// blocking the run.
SearchResult searchGuarded(const Board& b, const SearchLimits& limits, bool& ended) {
    auto search = std::async(std::launch::async, [&] { return searchPosition(b, limits); });
    ended = search.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!ended) stopRequested = true;
    return search.get();
}

TEST(StrongThreads, FindTheSameMatesAsOne) {
    const struct {
        const char* fen;
        int from, to, mateIn;
    } cases[] = {
        {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", 3, 59, 1},                                 // d1d8
        {"r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1", 35, 45, 2},  // d5f6
        {"8/8/2k5/7R/8/8/8/K5R1 w - - 0 1", 6, 46, 3},                                     // g1g6
    };
    for (int threads : {2, 4}) {
        for (const auto& c : cases) {
            clearSearchMemory();
            const Board b = boardFrom(c.fen);
            SearchLimits limits;
            limits.depth = 2 * c.mateIn + 3;
            limits.threads = threads;
            bool ended;
            const SearchResult r = searchGuarded(b, limits, ended);
            EXPECT_TRUE(ended) << c.fen;
            EXPECT_EQ(moveFrom(r.best), c.from) << threads << " threads, " << c.fen;
            EXPECT_EQ(moveTo(r.best), c.to) << threads << " threads, " << c.fen;
            EXPECT_EQ(mateInMoves(r.score), c.mateIn) << threads << " threads, " << c.fen;
        }
    }
}

TEST(StrongThreads, EveryThreadStopsWithTheSearch) {
    const Board b = boardFrom(MIDDLEGAME);
    const struct {
        const char* what;
        int softMs, hardMs;
        long long nodes;
        bool stopFromOutside;
    } cases[] = {
        {"a stop from another thread", 0, 0, 0, true},
        {"the clock", 100, 100, 0, false},
        {"the clock's soft budget", 40, 5000, 0, false},
        {"the node limit", 0, 0, 200000, false},
    };
    for (int threads : {2, 4}) {
        for (const auto& c : cases) {
            clearSearchMemory();
            SearchLimits limits;
            limits.threads = threads;
            limits.softMs = c.softMs;
            limits.hardMs = c.hardMs;
            limits.nodes = c.nodes;
            // The result is the deepest line reported, whichever thread
            // finished it: the main thread may stop in a depth that a
            // helper had skipped ahead of, and take the helper's line.
            int lastDepth = 0;
            limits.onIteration = [](const SearchInfo& info, void* context) { *static_cast<int*>(context) = info.depth; };
            limits.context = &lastDepth;
            std::atomic<bool> done{false};
            std::thread stopper;
            if (c.stopFromOutside)
                stopper = std::thread([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    while (!done) {
                        stopRequested = true;
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }
                });
            bool ended;
            const SearchResult r = searchGuarded(b, limits, ended);
            done = true;
            if (stopper.joinable()) stopper.join();
            stopRequested = false;
            EXPECT_TRUE(ended) << c.what << ", " << threads << " threads";
            EXPECT_TRUE(isLegal(b, r.best)) << c.what << ", " << threads << " threads";
            EXPECT_GT(r.nodes, 0) << c.what;
            EXPECT_EQ(r.depth, lastDepth) << c.what << ", " << threads << " threads";
            // The node limit counts the nodes of every thread: the helpers
            // cannot run on far past it.
            if (c.nodes) {
                EXPECT_LT(r.nodes, c.nodes + 2048LL * threads * 4) << threads << " threads";
            }
        }
    }
}

TEST(StrongThreads, CountNodesOfEveryThread) {
    const Board b = boardFrom(MIDDLEGAME);
    // Each iteration's line reports the nodes of all threads so far; the
    // result's count is the final total. A depth that a helper finished
    // first is taken over whole, so some depths may go unreported, but
    // none beyond the limit.
    struct Heard {
        std::vector<long long> nodes;
        std::vector<int> depths;
    } heard;
    clearSearchMemory();
    SearchLimits limits;
    limits.depth = 9;
    limits.threads = 3;
    limits.onIteration = [](const SearchInfo& info, void* context) {
        static_cast<Heard*>(context)->nodes.push_back(info.nodes);
        static_cast<Heard*>(context)->depths.push_back(info.depth);
    };
    limits.context = &heard;
    bool ended;
    const SearchResult r = searchGuarded(b, limits, ended);
    ASSERT_TRUE(ended);
    ASSERT_FALSE(heard.nodes.empty());
    for (size_t i = 1; i < heard.nodes.size(); i++) {
        EXPECT_GE(heard.nodes[i], heard.nodes[i - 1]);
        EXPECT_GT(heard.depths[i], heard.depths[i - 1]);
    }
    EXPECT_EQ(heard.depths.back(), 9);
    EXPECT_EQ(r.depth, 9);
    EXPECT_GE(r.nodes, heard.nodes.back());
}

TEST(StrongThreads, NoLegalMoveStartsNoThread) {
    // Stalemate and mate: nothing to search, no helper to wait for.
    for (const char* fen : {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "6rk/5Npp/8/8/8/8/8/6K1 b - - 0 1"}) {
        SearchLimits limits;
        limits.threads = 4;
        bool ended;
        const SearchResult r = searchGuarded(boardFrom(fen), limits, ended);
        EXPECT_TRUE(ended) << fen;
        EXPECT_EQ(r.best, NO_MOVE) << fen;
    }
}

// Writers that store entries whose fields all derive from the key, and
// readers that check every hit against its key: an entry mixed from two
// writes would show fields of another key.
TEST(StrongTable, NeverHandsOutAnEntryTornByTwoWriters) {
    initStrongForTests();
    const int savedMb = tableMegabytes();
    ASSERT_TRUE(resizeTable(1));
    newSearchGeneration();
    // Sixteen keys of the same high bits: all in one bucket of four slots,
    // each write pushing out another key's entry.
    auto keyOf = [](uint64_t i) { return 0xC0FFEE0000000000ULL | (i * 0x10001ULL); };
    auto moveOf = [](uint64_t key) { return (SMove)(key * 7 & 0xFFFF); };
    auto scoreOf = [](uint64_t key) { return (int)(key * 13 % 20000) - 10000; };
    auto depthOf = [](uint64_t key) { return (int)(key * 5 % 64); };
    std::atomic<long long> wrong{0}, hits{0};
    auto worker = [&](int seed) {
        uint64_t state = 0x1234567ULL * (seed + 1);
        for (int n = 0; n < 1000000; n++) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            const uint64_t key = keyOf((state >> 33) % 16);
            if (state & 1) {
                storeTable(key, moveOf(key), scoreOf(key), -scoreOf(key), depthOf(key), BOUND_EXACT);
            } else {
                TTEntry e;
                if (probeTable(key, e)) {
                    hits++;
                    if (e.move != moveOf(key) || e.score != scoreOf(key) || e.eval != -scoreOf(key) ||
                        e.depth != depthOf(key))
                        wrong++;
                }
            }
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; i++) threads.emplace_back(worker, i);
    for (auto& t : threads) t.join();
    EXPECT_GT(hits.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    ASSERT_TRUE(resizeTable(savedMb));
}

}  // namespace
