// Nets of file version 3: king buckets and the mirrored board. The
// accumulators kept move by move equal a fresh count when kings cross
// buckets and the mirror line (castling included); a mirrored net scores a
// position and its file-mirrored twin the same; a version 3 file without
// king buckets evaluates as the same weights in version 2; bad king tables
// are refused; and the small test net evaluates as tools/nnue/reference.py
// says.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "position/position.h"
#include "strong/movegen.h"
#include "strong/nnue/nnue.h"
#include "strong_fixture.h"

using namespace korvel;
using namespace korvel::strong;
using namespace korvel::strong::testing;

namespace {

// King walks, castling both ways (the long way crosses the mirror line),
// en passant and promotions.
const char* const POSITIONS[] = {
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
    "8/8/3k4/3p4/4P3/3K4/8/8 w - - 0 1",
    "4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1",
};

// The layouts: by rank (4 buckets, mirrored), 2 x 2 blocks of squares (16,
// not mirrored), every square of files a-d its own (32, mirrored).
struct Layout {
    // Shown in failure messages only.
    const char* name;
    int buckets;
    bool mirrored;
    // The bucket of each king square, from its owner's side: 32 entries on a mirrored board, four
    // files to a rank, otherwise 64.
    std::vector<uint8_t> table;
};

// The order matters: the file test below takes entry 0 and expects its 4 buckets and its mirrored
// table.
std::vector<Layout> layouts() {
    std::vector<Layout> all;
    std::vector<uint8_t> byRank(32), blocks(64), each(32);
    // i / 4 is the rank, and ranks four to eight share bucket 3: entry 5 gives 1, entry 31 gives
    // min(7, 3) = 3.
    for (int i = 0; i < 32; i++) byRank[i] = (uint8_t)std::min(i / 4, 3), each[i] = (uint8_t)i;
    // s >> 4 pairs the ranks and (s & 7) / 2 the files: e4 is 28, so 1 * 4 + 4 / 2 = 6, and h8
    // gives 15, the last bucket.
    for (int s = 0; s < 64; s++) blocks[s] = (uint8_t)((s >> 4) * 4 + (s & 7) / 2);
    all.push_back({"4 by rank, mirrored", 4, true, byRank});
    all.push_back({"16 blocks", 16, false, blocks});
    all.push_back({"32, mirrored", 32, true, each});
    return all;
}

// Random weights within the reader's bounds, small enough that the
// evaluations stay well inside the clamp.
std::unique_ptr<nnue::Net> randomNet(int hidden, const Layout& layout, unsigned seed) {
    auto net = std::make_unique<nnue::Net>(hidden, layout.buckets);
    net->setKingBuckets(layout.buckets, layout.mirrored, layout.table.data());
    // Plain remainders of mt19937 are used rather than a standard distribution, whose results may
    // differ between libraries; a seed thus names the same net everywhere.
    std::mt19937 rng(seed);
    // The cast to int comes before the subtraction, which would wrap round in unsigned arithmetic.
    // The range is -20 to 20.
    for (int16_t& w : net->inputWeights) w = (int16_t)((int)(rng() % 41) - 20);
    for (int16_t& w : net->inputBias) w = (int16_t)(rng() % 160);
    for (int16_t& w : net->outputWeights) w = (int16_t)((int)(rng() % 61) - 30);
    for (int32_t& b : net->outputBias) b = (int32_t)(rng() % 20001) - 10000;
    return net;
}

// Whether the move just made (the last on the undo stack) moved the
// mover's king into another view of `net`.
bool kingChangedView(const Board& b, const nnue::Net& net) {
    // Valid only directly after a successful makeMove, while that move is on top of the undo
    // stack.
    const Undo& u = b.undo[b.undoCount - 1];
    if (u.move == NO_MOVE || u.moved != KING) return false;
    // The side has already changed, so the mover is the other one. The exclusive or with 56 turns
    // the ranks for Black: e8, 60, becomes 4, the e1 of White's view.
    const int mover = b.side ^ 1, flip = mover == WHITE ? 0 : 56;
    return net.kingView[moveFrom(u.move) ^ flip] != net.kingView[moveTo(u.move) ^ flip];
}

// Compares both evaluations on entry, after each move taken back and after a null move. The counts
// come back through references because ASSERT_EQ needs a function returning void. A failed
// assertion leaves only the current call, not the walk above it.
void walk(Board& b, const nnue::Net& net, int depth, int& nodes, int& crossings) {
    nodes++;
    ASSERT_EQ(nnue::evaluate(b), nnue::evaluateFresh(b)) << "after " << b.undoCount << " moves";
    if (depth == 0) return;
    MoveArray list;
    generateAll(b, list);
    for (int i = 0; i < list.count; i++) {
        // A refused move leaves nothing to take back, hence no unmakeMove on this path.
        if (!makeMove(b, list.moves[i])) continue;
        // Counted before the recursion, while the undo stack still ends with this move.
        crossings += kingChangedView(b, net);
        walk(b, net, depth - 1, nodes, crossings);
        unmakeMove(b);
        // The evaluations below this node must not have spoilt what is kept for it.
        ASSERT_EQ(nnue::evaluate(b), nnue::evaluateFresh(b)) << "after taking a move back";
    }
    // Passing while in check would leave the king to be taken, so no null move is tried there.
    if (!inCheck(b)) {
        makeNullMove(b);
        ASSERT_EQ(nnue::evaluate(b), nnue::evaluateFresh(b)) << "after a null move";
        unmakeNullMove(b);
    }
}

class KingBucketNets : public ::testing::Test {
protected:
    void SetUp() override { initStrongForTests(); }
    // Runs even when an assertion ends a test early, so the next test does not start with a random
    // net or one read from a file.
    void TearDown() override { nnue::useBuiltInNet(); }
};

TEST_F(KingBucketNets, IncrementalAccumulatorsEqualAFreshCountInEveryNode) {
    // The walks are a ply shorter when KORVEL_SANITIZED is set.
    const int depth = getenv("KORVEL_SANITIZED") ? 2 : 3;
    unsigned seed = 1;
    for (const Layout& layout : layouts()) {
        auto net = randomNet(64, layout, seed++);
        nnue::useNet(*net);
        int crossings = 0;
        for (const char* fen : POSITIONS) {
            Board b = boardFrom(fen);
            int nodes = 0;
            // The full width trees are large in the middlegames: two plies there.
            walk(b, *net, popCount(b.all) > 20 ? 2 : depth, nodes, crossings);
            EXPECT_GT(nodes, 30) << fen;
        }
        // Equal evaluations would prove little about changing views if hardly any king had changed
        // its view, so each layout must show enough such moves.
        EXPECT_GT(crossings, 50) << layout.name;
    }
}

TEST_F(KingBucketNets, IncrementalAccumulatorsFollowLongRandomGames) {
    // Evaluated now and then, so that updates run over several moves at
    // once, kings crossing buckets among them.
    std::mt19937 rng(11);
    unsigned seed = 7;
    for (const Layout& layout : layouts()) {
        auto net = randomNet(32, layout, seed++);
        nnue::useNet(*net);
        int evaluated = 0, crossings = 0;
        for (int game = 0; game < 24; game++) {
            // The 7 is the length of POSITIONS. With 24 games the first three positions are played
            // four times and the others three times.
            Board b = boardFrom(POSITIONS[game % 7]);
            for (int ply = 0; ply < 160; ply++) {
                MoveArray list;
                generateAll(b, list);
                std::vector<SMove> legal;
                for (int i = 0; i < list.count; i++)
                    if (makeMove(b, list.moves[i])) {
                        // Each trial move is taken back before the next, leaving the board where
                        // it was. These trials are not evaluated, so moves also come and go
                        // between two evaluations.
                        unmakeMove(b);
                        legal.push_back(list.moves[i]);
                    }
                // Leaves before the undo stack gets within two entries of MAX_KEYS, as well as at
                // mate or stalemate.
                if (legal.empty() || b.undoCount >= MAX_KEYS - 2) break;
                makeMove(b, legal[rng() % legal.size()]);
                crossings += kingChangedView(b, *net);
                // About one ply in three is evaluated, so the gaps vary in length.
                if (rng() % 3 == 0) {
                    ASSERT_EQ(nnue::evaluate(b), nnue::evaluateFresh(b))
                        << layout.name << " game " << game << " ply " << ply;
                    evaluated++;
                }
            }
        }
        // At most 24 * 160 = 3840 plies are played, about 1280 of them evaluated; 600 leaves room
        // for games that end early.
        EXPECT_GT(evaluated, 600) << layout.name;
        EXPECT_GT(crossings, 100) << layout.name;
    }
}

// The files turned round (a to h); for positions without castling rights.
std::string fileMirror(const std::string& fen) {
    // Only the placement is turned. The rest of the FEN is copied as it stands, so an en-passant
    // square must be absent as well.
    std::string placement = fen.substr(0, fen.find(' ')), out, rank;
    // Goes one step past the end, because the last rank has no slash after it to flush it.
    for (size_t i = 0; i <= placement.size(); i++) {
        if (i == placement.size() || placement[i] == '/') {
            // A run of empty squares is a single digit, so reversing the characters is enough:
            // KP5r becomes r5PK.
            out += std::string(rank.rbegin(), rank.rend());
            if (i < placement.size()) out += '/';
            rank.clear();
        } else {
            rank += placement[i];
        }
    }
    return out + fen.substr(fen.find(' '));
}

TEST_F(KingBucketNets, AMirroredNetScoresAPositionAndItsFileMirrorTheSame) {
    const char* const fens[] = {
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "8/8/3k4/3p4/4P3/3K4/8/8 b - - 0 1",
        "r4rk1/1pp1qppp/p1np1n2/8/8/2NP1N2/PPP2PPP/R4RK1 w - - 0 10",
        "2kr3r/ppp2ppp/8/8/8/8/PPP2PPP/2KR3R b - - 0 1",
    };
    unsigned seed = 21;
    for (const Layout& layout : layouts()) {
        // Without mirroring, the two halves of the board have buckets of their own, so twins need
        // not score the same.
        if (!layout.mirrored) continue;
        auto net = randomNet(64, layout, seed++);
        nnue::useNet(*net);
        std::vector<int> values;
        for (const char* fen : fens) {
            Board b = boardFrom(fen), m = boardFrom(fileMirror(fen));
            values.push_back(nnue::evaluateFresh(b));
            EXPECT_EQ(values.back(), nnue::evaluateFresh(m)) << layout.name << ": " << fen;
            // The twin goes through the kept accumulators too, not just the fresh count.
            EXPECT_EQ(nnue::evaluate(m), nnue::evaluateFresh(m)) << layout.name << ": " << fen;
        }
        // A net giving one value for everything would pass the comparisons above.
        EXPECT_NE(values[0], values[1]) << "the net tells positions apart";
    }
}

// Writes the fields in file order, low byte first. The magic and five numbers fill 24 bytes; the
// output bucket count follows at 24, the king buckets at 28, the mirror flag at 32 and the king
// table from 36. The refusal cases below rely on these offsets.
std::vector<uint8_t> fileOf(const nnue::Net& net, int version, int buckets) {
    std::vector<uint8_t> bytes = {'K', 'V', 'N', 'N'};
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++) bytes.push_back((uint8_t)(v >> (8 * i)));
    };
    auto put16 = [&](int16_t v) {
        bytes.push_back((uint8_t)(v & 255));
        // Shifting the unsigned value keeps the sign out of the high byte: -2 is written as FE FF.
        bytes.push_back((uint8_t)((uint16_t)v >> 8));
    };
    for (uint32_t v : {(uint32_t)version, (uint32_t)net.hidden, (uint32_t)net.scale, 255u, (uint32_t)net.qb}) put32(v);
    if (version >= 2) put32((uint32_t)buckets);
    if (version == 3) {
        put32((uint32_t)net.kingBuckets);
        put32(net.mirrored ? 1 : 0);
        bytes.insert(bytes.end(), net.kingTable, net.kingTable + nnue::kingTableBytes(net.mirrored));
    }
    for (int16_t v : net.inputWeights) put16(v);
    for (int16_t v : net.inputBias) put16(v);
    // How many of the program's output rows one bucket of the file stands for. With 2 buckets out
    // of 8 it is 4, and rows 0 and 4 are written. The other rows are dropped, so rows within a
    // group must be equal for the net to read back the same.
    const int share = nnue::OUTPUT_BUCKETS / buckets;
    for (int k = 0; k < buckets; k++)
        for (int i = 0; i < 2 * net.hidden; i++) put16(net.outputRow(k * share)[i]);
    // The biases follow after all the rows, not each after its own.
    for (int k = 0; k < buckets; k++) put32((uint32_t)net.outputBias[k * share]);
    return bytes;
}

// Returns the full path for the loader. A name used again overwrites the earlier file.
std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = ::testing::TempDir() + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
}

TEST_F(KingBucketNets, VersionThreeWithoutKingBucketsEvaluatesAsVersionTwo) {
    nnue::useBuiltInNet();
    const nnue::Net& builtIn = *nnue::currentNet;
    std::vector<int> before;
    // Taken before the load below, which replaces the current net.
    for (const char* fen : POSITIONS) before.push_back(nnue::evaluateFresh(boardFrom(fen)));
    // Eight output buckets, one for each row of the program, so no weights are lost in the file.
    const std::vector<uint8_t> bytes = fileOf(builtIn, 3, 8);
    // Checks the writer above against the program's own size formula, so a later failure points to
    // the reader.
    ASSERT_EQ(bytes.size(), nnue::fileBytes(3, 8, builtIn.hidden));
    std::string error;
    ASSERT_TRUE(nnue::loadNetFile(writeFile("v3.kvnn", bytes).c_str(), error)) << error;
    EXPECT_EQ(nnue::currentNet->kingBuckets, 1);
    for (size_t i = 0; i < before.size(); i++) {
        Board b = boardFrom(POSITIONS[i]);
        EXPECT_EQ(nnue::evaluateFresh(b), before[i]) << POSITIONS[i];
        EXPECT_EQ(nnue::evaluate(b), before[i]) << POSITIONS[i];
    }
}

TEST_F(KingBucketNets, AKingBucketNetFileIsReadBackAsWrittenAndBadOnesAreRefused) {
    const Layout layout = layouts()[0];
    auto net = randomNet(32, layout, 3);
    // Two output buckets in the file: rows 0-3 of the program the same, 4-7 too.
    for (int k = 0; k < nnue::OUTPUT_BUCKETS; k++) {
        // Row 6, for example, copies row 4, which fileOf writes as the second bucket. A row has 2
        // * 32 = 64 weights.
        const int from = k < 4 ? 0 : 4;
        std::copy(net->outputRow(from), net->outputRow(from) + 64, net->outputRow(k));
        net->outputBias[k] = net->outputBias[from];
    }
    nnue::useNet(*net);
    std::vector<int> expected;
    for (const char* fen : POSITIONS) expected.push_back(nnue::evaluateFresh(boardFrom(fen)));
    const std::vector<uint8_t> good = fileOf(*net, 3, 2);
    ASSERT_EQ(good.size(), nnue::fileBytes(3, 2, 32, 4, true));
    std::string error;
    ASSERT_TRUE(nnue::loadNetFile(writeFile("kings.kvnn", good).c_str(), error)) << error;
    const nnue::Net& back = *nnue::currentNet;
    EXPECT_EQ(back.hidden, 32);
    EXPECT_EQ(back.kingBuckets, 4);
    EXPECT_TRUE(back.mirrored);
    // All 64 squares are compared, so the table and its mirrored half must both have survived the
    // file.
    for (int s = 0; s < 64; s++) EXPECT_EQ(back.kingView[s], net->kingView[s]) << s;
    for (size_t i = 0; i < expected.size(); i++) {
        Board b = boardFrom(POSITIONS[i]);
        EXPECT_EQ(nnue::evaluateFresh(b), expected[i]) << POSITIONS[i];
        EXPECT_EQ(nnue::evaluate(b), expected[i]) << POSITIONS[i];
    }

    // The king fields follow the output bucket count (offset 28).
    struct Case {
        const char* name;
        // The byte offset to overwrite in a copy of the good file.
        size_t at;
        uint32_t value;
        // A part of the message expected, so that a file refused for another reason fails the
        // test.
        const char* says;
    };
    // Byte 41 is entry 5 of the table, which starts at 36; its 4 is one past the last bucket, 3.
    // Clearing the mirror flag makes the reader expect 64 table bytes where the file has 32, so
    // the length no longer fits.
    const Case cases[] = {
        {"no king bucket", 28, 0, "0 king buckets"},
        {"more buckets than squares", 28, 33, "33 king buckets, this program reads 1 to 32 on a mirrored board"},
        {"mirror flag", 32, 2, "a mirror flag of 2"},
        {"a square beyond the buckets", 36 + 5, 4, "king square 5 in bucket 4 of 4"},
        {"not mirrored: a table of 64", 32, 0, "(truncated or too long)"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        // A table entry is one byte, while the header fields take four, low byte first.
        if (c.at == 41)
            bytes[c.at] = (uint8_t)c.value;
        else
            for (int i = 0; i < 4; i++) bytes[c.at + i] = (uint8_t)(c.value >> (8 * i));
        EXPECT_FALSE(nnue::loadNetFile(writeFile("bad-kings.kvnn", bytes).c_str(), error)) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    }
    // 30 bytes end within the king bucket count, before the header is complete; 40 end within the
    // king table.
    for (size_t length : {30, 40}) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + (long)length);
        EXPECT_FALSE(nnue::loadNetFile(writeFile("cut-kings.kvnn", cut).c_str(), error));
        EXPECT_NE(error.find(length == 30 ? "too short" : "(truncated or too long)"), std::string::npos) << error;
    }
    // The refused files had other names, so the name still shows the last net that loaded.
    EXPECT_EQ(nnue::netName(), ::testing::TempDir() + "kings.kvnn") << "a refused file replaced the net";
}

// tests/nnue/kings.kvnn: a small version 3 net (32 hidden units, 4 king
// buckets by rank on a mirrored board, 2 output buckets), and the
// evaluations tools/nnue/reference.py gives it on the positions of
// tests/nnue/sample.txt (tests/nnue/kings.txt, one a line; test_nnue.py
// checks them against the reference, and says how to make them again).
TEST_F(KingBucketNets, TheTestNetGivesTheReferencesIntegerEvaluations) {
    const std::string dir = std::string(KORVEL_SOURCE_DIR) + "/tests/nnue/";
    std::string error;
    ASSERT_TRUE(nnue::loadNetFile((dir + "kings.kvnn").c_str(), error)) << error;
    EXPECT_EQ(nnue::currentNet->kingBuckets, 4);
    EXPECT_TRUE(nnue::currentNet->mirrored);
    // Read in step: one evaluation for each sample line.
    std::ifstream samples(dir + "sample.txt"), evaluations(dir + "kings.txt");
    ASSERT_TRUE(samples && evaluations);
    std::string line;
    int count = 0, distinct = 0, previous = 0;
    while (std::getline(samples, line)) {
        int expected = 0;
        ASSERT_TRUE(evaluations >> expected) << "kings.txt ends early";
        // The FEN ends before the first " |"; a line without that mark is taken whole.
        const std::string fen = line.substr(0, line.find(" |"));
        Board b = boardFrom(fen);
        EXPECT_EQ(nnue::evaluateFresh(b), expected) << fen;
        EXPECT_EQ(nnue::evaluate(b), expected) << fen;
        // Counts changes from the line before, not different values overall: 5, 5, 7, 5 gives 3.
        distinct += count == 0 || expected != previous;
        previous = expected;
        count++;
    }
    // Fixes the number of samples, so a missing or shortened file cannot pass with fewer
    // comparisons.
    EXPECT_EQ(count, 400);
    EXPECT_GT(distinct, 200);
}

}  // namespace
