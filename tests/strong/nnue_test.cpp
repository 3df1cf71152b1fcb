// The net: accumulators kept move by move equal a fresh count after every
// kind of move, a colour-flipped twin evaluates the same, the SIMD output
// layer agrees with the portable one, and bad net files are refused with
// the net in use kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "strong/eval.h"
#include "strong/movegen.h"
#include "strong/nnue/nnue.h"
#include "strong_fixture.h"

using namespace korvel;
using namespace korvel::strong;
using namespace korvel::strong::testing;

namespace {

// Positions rich in castling, en passant, promotions and captures.
const char* const TRICKY[] = {
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
    // Chess960 (read as such below): the king f1 lands on its rook's square
    // g1, the king g8 stays while its rook h8 goes to f8.
    "1r2rkr1/pppppppp/8/8/8/8/PPPPPPPP/4RKR1 w GEge - 0 1",
    "1r4kr/ppp1pppp/8/8/8/8/PPPPPPPP/1R4KR b HBhb - 0 1",
};

// Every node of a tree to `depth`, made and unmade, null moves among them.
void walk(Board& b, int depth, int& nodes) {
    nodes++;
    ASSERT_EQ(nnue::evaluate(b), nnue::evaluateFresh(b)) << "after " << b.undoCount << " moves";
    if (depth == 0) return;
    MoveArray list;
    generateAll(b, list);
    for (int i = 0; i < list.count; i++) {
        if (!makeMove(b, list.moves[i])) continue;
        walk(b, depth - 1, nodes);
        unmakeMove(b);
        ASSERT_EQ(nnue::evaluate(b), nnue::evaluateFresh(b)) << "after taking a move back";
    }
    if (!inCheck(b)) {
        makeNullMove(b);
        ASSERT_EQ(nnue::evaluate(b), nnue::evaluateFresh(b)) << "after a null move";
        unmakeNullMove(b);
    }
}

TEST(StrongNet, IncrementalAccumulatorsEqualAFreshCountInEveryNode) {
    initStrongForTests();
    const int depth = getenv("KORVEL_SANITIZED") ? 2 : 3;
    for (const char* fen : TRICKY) {
        // A castling field that names rooks by file is a Chess960 board.
        const std::string field = std::string(fen).substr(std::string(fen).find(' ') + 3);
        const bool chess960 = field.find_first_not_of("KQkq-", 0) < field.find(' ');
        Board b;
        ASSERT_TRUE(loadLeanFen(b, fen, chess960)) << fen;
        if (chess960) {
            EXPECT_TRUE(b.castle) << fen;
        }
        int nodes = 0;
        walk(b, depth, nodes);
        EXPECT_GT(nodes, 100) << fen;
    }
}

TEST(StrongNet, IncrementalAccumulatorsFollowLongRandomGames) {
    // Games long enough to reach promotions and bare kings, evaluated only
    // now and then, so that updates run over several moves at once.
    initStrongForTests();
    std::mt19937 rng(7);
    int evaluated = 0;
    for (int game = 0; game < 40; game++) {
        Board b = boardFrom(TRICKY[game % 6]);
        for (int ply = 0; ply < 200; ply++) {
            MoveArray list;
            generateAll(b, list);
            std::vector<SMove> legal;
            for (int i = 0; i < list.count; i++)
                if (makeMove(b, list.moves[i])) {
                    unmakeMove(b);
                    legal.push_back(list.moves[i]);
                }
            if (legal.empty() || b.undoCount >= MAX_KEYS - 2) break;
            makeMove(b, legal[rng() % legal.size()]);
            if (rng() % 4 == 0) {
                ASSERT_EQ(nnue::evaluate(b), nnue::evaluateFresh(b)) << "game " << game << " ply " << ply;
                evaluated++;
            }
        }
    }
    EXPECT_GT(evaluated, 1000);
}

TEST(StrongNet, AColourFlippedTwinEvaluatesTheSame) {
    initStrongForTests();
    for (const char* fen : TRICKY) {
        const Board b = boardFrom(fen), m = boardFrom(mirrorFen(fen));
        EXPECT_EQ(nnue::evaluateFresh(b), nnue::evaluateFresh(m)) << fen;
    }
}

TEST(StrongNet, TheSimdOutputLayerAgreesWithThePortableOne) {
    initStrongForTests();
    std::mt19937 rng(3);
    for (int hidden : {32, 256, 2048}) {
        nnue::Net net(hidden);
        nnue::AlignedVector<int16_t> us(hidden), them(hidden);
        for (int round = 0; round < 100; round++) {
            // Every value from far below zero to far above the clip, and the
            // largest output weights a net may have: with 2048 units the
            // 32-bit lanes come near their limit.
            for (int i = 0; i < hidden; i++) {
                us[i] = (int16_t)(round % 5 == 4 ? nnue::QA : rng() % 65536 - 32768);
                them[i] = (int16_t)(round % 2 ? nnue::QA : rng() % 600 - 200);
            }
            const int bucket = round % nnue::OUTPUT_BUCKETS;
            for (int i = 0; i < 2 * hidden; i++)
                net.outputRow(bucket)[i] =
                    (int16_t)(round % 3 == 0 ? 127 : round % 3 == 1 ? -127 : (int)(rng() % 255) - 127);
            net.outputBias[bucket] = (int32_t)(rng() % 2000001) - 1000000;
            EXPECT_EQ(nnue::outputLayer(us.data(), them.data(), net, bucket),
                      nnue::outputLayerPortable(us.data(), them.data(), net, bucket))
                << hidden << " " << round;
        }
    }
}

// The accumulators' updates: a move's few rows and a refresh's many, in
// place or not, with sums that wrap.
TEST(StrongNet, TheSimdAccumulatorUpdatesAgreeWithThePortableOnes) {
    std::mt19937 rng(5);
    for (int hidden : {32, 96, 256, 288, 2048}) {
        const int rowCount = 40;
        nnue::AlignedVector<int16_t> rows((size_t)rowCount * hidden), in(hidden), simd(hidden), portable(hidden);
        for (int16_t& v : rows) v = (int16_t)(rng() % 65536 - 32768);
        for (int round = 0; round < 84; round++) {
            for (int16_t& v : in) v = (int16_t)(rng() % 65536 - 32768);
            // The moves' counts, a refresh's, and counts whose sums or
            // products meet those of the moves'.
            const int counts[][2] = {{1, 1}, {1, 2}, {2, 2}, {0, 0}, {32, 0}, {3, 17}, {0, 32},
                                     {2, 1}, {0, 5}, {0, 6}, {1, 0}, {0, 2}, {5, 0}, {4, 2}};
            const int kinds = sizeof counts / sizeof counts[0];
            const int addCount = counts[round % kinds][0], removeCount = counts[round % kinds][1];
            const int16_t *added[32], *removed[32];
            for (int k = 0; k < addCount; k++) added[k] = rows.data() + (size_t)(rng() % rowCount) * hidden;
            for (int k = 0; k < removeCount; k++) removed[k] = rows.data() + (size_t)(rng() % rowCount) * hidden;
            nnue::addSubRowsPortable(in.data(), portable.data(), added, addCount, removed, removeCount, hidden);
            if (round % 2) {
                simd = in;  // in place
                nnue::addSubRows(simd.data(), simd.data(), added, addCount, removed, removeCount, hidden);
            } else {
                nnue::addSubRows(in.data(), simd.data(), added, addCount, removed, removeCount, hidden);
            }
            ASSERT_EQ(simd, portable) << hidden << " round " << round;
            // The portable sum by hand, for one value.
            const int i = (int)(rng() % hidden);
            int v = in[i];
            for (int k = 0; k < addCount; k++) v += added[k][i];
            for (int k = 0; k < removeCount; k++) v -= removed[k][i];
            EXPECT_EQ(portable[i], (int16_t)v);
        }
    }
}

// The built-in net's evaluations, as tools/nnue/reference.py computes them
// from the net file (regenerate with it when the net changes):
//   tools/nnue/reference.py src/strong/nnue/default.kvnn < fens
TEST(StrongNet, TheBuiltInNetGivesTheTrainersIntegerEvaluations) {
    initStrongForTests();
    nnue::useBuiltInNet();
    const struct {
        const char* fen;
        int eval;
    } cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 33},
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", -34},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", -72},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 74},
        {"4k3/8/8/8/8/8/8/3QK3 b - - 0 1", -491},
        {"r1bq1rk1/pp2nppp/2n1p3/3pP3/1b1P4/2NB1N2/PP3PPP/R1BQK2R w KQ - 4 9", -15},
        {"8/5pk1/6p1/8/3R4/6P1/5PK1/3r4 w - - 0 1", 14},
    };
    for (const auto& c : cases) {
        Board b = boardFrom(c.fen);
        EXPECT_EQ(nnue::evaluateFresh(b), c.eval) << c.fen;
        EXPECT_EQ(nnue::evaluate(b), c.eval) << c.fen;
    }
}

// A valid net file's bytes: `net` written out with `buckets` output
// buckets (version 1 for one, 2 for more, 3 when the net has king buckets
// or a mirror or version3 asks for it), bucket k of the file taking the
// program's first bucket of its share, and the header's scale and QB (the
// net's own unless given).
std::vector<uint8_t> netBytes(const nnue::Net& net, int buckets = 1, uint32_t scale = 0, uint32_t qb = 0,
                              bool version3 = false) {
    if (scale == 0) scale = (uint32_t)net.scale;
    if (qb == 0) qb = (uint32_t)net.qb;
    std::vector<uint8_t> bytes = {'K', 'V', 'N', 'N'};
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++) bytes.push_back((uint8_t)(v >> (8 * i)));
    };
    auto put16 = [&](int16_t v) {
        bytes.push_back((uint8_t)(v & 255));
        bytes.push_back((uint8_t)((uint16_t)v >> 8));
    };
    const bool kings = version3 || net.kingBuckets > 1 || net.mirrored;
    for (uint32_t v : {kings ? 3u : buckets == 1 ? 1u : 2u, (uint32_t)net.hidden, scale, 255u, qb}) put32(v);
    if (buckets > 1 || kings) put32((uint32_t)buckets);
    if (kings) {
        put32((uint32_t)net.kingBuckets);
        put32(net.mirrored ? 1 : 0);
        bytes.insert(bytes.end(), net.kingTable, net.kingTable + nnue::kingTableBytes(net.mirrored));
    }
    for (int16_t v : net.inputWeights) put16(v);
    for (int16_t v : net.inputBias) put16(v);
    const int share = nnue::OUTPUT_BUCKETS / buckets;
    for (int k = 0; k < buckets; k++)
        for (int i = 0; i < 2 * net.hidden; i++) put16(net.outputRow(k * share)[i]);
    for (int k = 0; k < buckets; k++) put32((uint32_t)net.outputBias[k * share]);
    return bytes;
}

std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = ::testing::TempDir() + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
}

TEST(StrongNet, BadNetFilesAreRefusedAndTheNetInUseStays) {
    initStrongForTests();
    nnue::useBuiltInNet();
    const Board b = boardFrom(TRICKY[0]);
    const int before = nnue::evaluateFresh(b);
    const std::vector<uint8_t> good = netBytes(*nnue::currentNet);
    ASSERT_EQ(good.size(), nnue::FILE_BYTES);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* says;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, "no KVNN header"});
    cases.push_back({"magic", good, "no KVNN header"});
    cases.back().bytes[0] = 'X';
    cases.push_back({"version", good, "version 4"});
    cases.back().bytes[4] = 4;
    const std::vector<uint8_t> bucketed = netBytes(*nnue::currentNet, 4);
    cases.push_back({"buckets", bucketed, "3 output buckets"});
    cases.back().bytes[nnue::HEADER_BYTES] = 3;
    cases.push_back({"bucketed truncated", std::vector<uint8_t>(bucketed.begin(), bucketed.end() - 4),
                     "and 4 output buckets has"});
    cases.push_back({"bucket count cut off", std::vector<uint8_t>(bucketed.begin(), bucketed.begin() + 26),
                     "too short"});
    cases.push_back({"hidden", good, "a net of 100 hidden units"});
    cases.back().bytes[8] = 100, cases.back().bytes[9] = 0;
    cases.push_back({"hidden too large", good, "a net of 4096 hidden units"});
    cases.back().bytes[8] = 0, cases.back().bytes[9] = 16;
    cases.push_back({"hidden and size disagree", good, "a net of 512 hidden units has"});
    cases.back().bytes[8] = 0, cases.back().bytes[9] = 2;
    cases.push_back({"QA", good, "256/"});
    cases.back().bytes[16] = 0, cases.back().bytes[17] = 1;
    cases.push_back({"QB 0", good, "400, 255/0:"});
    std::fill(cases.back().bytes.begin() + 20, cases.back().bytes.begin() + 24, 0);
    cases.push_back({"scale 0", good, "scale 0, 255/"});
    std::fill(cases.back().bytes.begin() + 12, cases.back().bytes.begin() + 16, 0);
    cases.push_back({"QB too large", netBytes(*nnue::currentNet, 1, 400, 4096), "255/4096:"});
    cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.end() - 1), "truncated or too long"});
    cases.push_back({"long", good, "truncated or too long"});
    cases.back().bytes.push_back(0);
    cases.push_back({"weight", good, "an output weight beyond 127"});
    // The first output weight: after the header, the input weights and biases.
    const size_t firstOutput = nnue::HEADER_BYTES + 2 * (nnue::INPUTS + 1) * (size_t)nnue::currentNet->hidden;
    cases.back().bytes[firstOutput] = 0, cases.back().bytes[firstOutput + 1] = 1;  // 256

    for (const Case& c : cases) {
        std::string error;
        const std::string path = writeFile(std::string("bad-") + c.name + ".kvnn", c.bytes);
        EXPECT_FALSE(nnue::loadNetFile(path.c_str(), error)) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(nnue::netName(), "built-in") << c.name;
        EXPECT_EQ(nnue::evaluateFresh(b), before) << c.name;
    }
    std::string error;
    EXPECT_FALSE(nnue::loadNetFile((::testing::TempDir() + "no-such-net.kvnn").c_str(), error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;

    // A good file with other weights is taken, and evaluates differently.
    std::vector<uint8_t> other = good;
    other[firstOutput] ^= 5;
    other[firstOutput + 2] ^= 9;
    const std::string path = writeFile("other.kvnn", other);
    ASSERT_TRUE(nnue::loadNetFile(path.c_str(), error)) << error;
    EXPECT_EQ(nnue::netName(), path);
    Board c = boardFrom(TRICKY[0]);
    EXPECT_EQ(nnue::evaluate(c), nnue::evaluateFresh(c));
    nnue::useBuiltInNet();
    EXPECT_EQ(nnue::evaluate(c), before) << "accumulators of the other net were kept";
}

// The output's quantisation and scale come with the file: output weights
// and bias doubled under twice the QB give the same centipawns (within the
// rounding of one division), and half the scale gives half of them.
TEST(StrongNet, TheFilesScaleAndOutputQuantisationAreUsed) {
    initStrongForTests();
    nnue::useBuiltInNet();
    // The built-in net with its output weights kept within 63, so that
    // doubled they still fit.
    auto base = std::make_unique<nnue::Net>(*nnue::currentNet);
    for (int16_t& w : base->outputWeights) w = (int16_t)std::clamp((int)w, -63, 63);
    auto fine = std::make_unique<nnue::Net>(*base);
    for (int16_t& w : fine->outputWeights) w = (int16_t)(2 * w);
    for (int32_t& bias : fine->outputBias) bias *= 2;
    const std::string basePath = writeFile("qb64.kvnn", netBytes(*base, 1, 400, 64));
    const std::string finePath = writeFile("qb128.kvnn", netBytes(*fine, 1, 400, 128));
    const std::string halfPath = writeFile("scale200.kvnn", netBytes(*base, 1, 200, 64));
    for (const char* fen : TRICKY) {
        Board b = boardFrom(fen);
        std::string error;
        ASSERT_TRUE(nnue::loadNetFile(basePath.c_str(), error)) << error;
        const int evaluation = nnue::evaluateFresh(b);
        ASSERT_TRUE(nnue::loadNetFile(finePath.c_str(), error)) << error;
        EXPECT_NEAR(nnue::evaluateFresh(b), evaluation, 1) << fen;
        EXPECT_EQ(nnue::evaluate(b), nnue::evaluateFresh(b)) << fen;
        ASSERT_TRUE(nnue::loadNetFile(halfPath.c_str(), error)) << error;
        EXPECT_NEAR(nnue::evaluateFresh(b), evaluation / 2, 1) << fen;
    }
    nnue::useBuiltInNet();
}

// A file of 4 output buckets: each serves two of the program's eight, by
// the men on the board. Raising one bucket's output bias by 1000
// centipawns' worth (40800 at scale 400 and QB 64) moves exactly the
// positions of its band.
// (Written from the net in use, whatever its own buckets.)
TEST(StrongNet, EachPositionTakesTheOutputBucketOfItsMaterial) {
    initStrongForTests();
    nnue::useBuiltInNet();
    const struct {
        const char* fen;
        int men;
    } positions[] = {
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", 3},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 10},
        {"r4rk1/1pp1qppp/p1np1n2/8/8/2NP1N2/PPP2PPP/R4RK1 w - - 0 10", 25},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 32},
        {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", 9},
        {"r1bq1rk1/pp3ppp/2n2n2/3p4/3P4/2NB1N2/PP3PPP/R2Q1RK1 b - - 0 10", 26},
    };
    // The built-in net written out with all 8 buckets evaluates as itself.
    std::vector<int> base;
    for (const auto& p : positions) base.push_back(nnue::evaluateFresh(boardFrom(p.fen)));
    const std::vector<uint8_t> eight = netBytes(*nnue::currentNet, 8);
    ASSERT_EQ(eight.size(), nnue::fileBytes(2, 8));
    std::string error;
    ASSERT_TRUE(nnue::loadNetFile(writeFile("eight.kvnn", eight).c_str(), error)) << error;
    for (size_t i = 0; i < base.size(); i++) EXPECT_EQ(nnue::evaluateFresh(boardFrom(positions[i].fen)), base[i]);

    const std::vector<uint8_t> four = netBytes(*nnue::currentNet, 4);
    ASSERT_EQ(four.size(), nnue::fileBytes(2, 4));
    ASSERT_TRUE(nnue::loadNetFile(writeFile("four.kvnn", four).c_str(), error)) << error;
    for (size_t i = 0; i < base.size(); i++) base[i] = nnue::evaluateFresh(boardFrom(positions[i].fen));

    const int32_t raise = 1000 * nnue::QA * nnue::currentNet->qb / nnue::currentNet->scale;
    for (int k = 0; k < 4; k++) {
        std::vector<uint8_t> bytes = four;
        const size_t at = bytes.size() - 4 * (4 - k);
        int32_t bias = (int32_t)(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | (uint32_t)bytes[at + 3] << 24);
        bias += raise;
        for (int i = 0; i < 4; i++) bytes[at + i] = (uint8_t)((uint32_t)bias >> (8 * i));
        ASSERT_TRUE(nnue::loadNetFile(writeFile("raised.kvnn", bytes).c_str(), error)) << error;
        for (size_t i = 0; i < base.size(); i++) {
            Board b = boardFrom(positions[i].fen);
            ASSERT_EQ(popCount(b.all), positions[i].men) << positions[i].fen;
            const int raised = (positions[i].men - 2) / 8 == k ? 1000 : 0;
            EXPECT_NEAR(nnue::evaluateFresh(b), base[i] + raised, 1) << positions[i].fen << " bucket " << k;
            EXPECT_EQ(nnue::evaluate(b), nnue::evaluateFresh(b));
        }
    }
    nnue::useBuiltInNet();
}

}  // namespace
