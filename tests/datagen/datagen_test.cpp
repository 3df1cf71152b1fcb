// Training data: records keep the position, score and result exactly; a
// game depends on its seed and number alone, different games differ, kept
// positions are quiet ones; a stopped run goes on to the same data as an
// unbroken one.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "../strong/strong_fixture.h"
#include "game.h"
#include "packed.h"
#include "strong/movegen.h"

using namespace korvel;
using namespace korvel::datagen;
using namespace korvel::strong;
using namespace korvel::strong::testing;

namespace {

// Each case goes two ways: the record's text must match the FEN, score and result exactly, move
// counters included, and the unpacked board must have the key of the board that was packed.
TEST(DatagenRecord, PackAndUnpackKeepThePosition) {
    const struct {
        const char* fen;
        int score;
        Result result;
        const char* text;
    } cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 17, WHITE_WINS,
         "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 | 17 | 1-0"},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b Kq - 3 40", -1234, BLACK_WINS,
         "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b Kq - 3 40 | -1234 | 0-1"},
        // Promoted pieces beyond the usual counts, no castling.
        {"4k3/8/8/8/8/8/8/QQQ1K1nn w - - 99 200", 0, DRAWN, "4k3/8/8/8/8/8/8/QQQ1K1nn w - - 99 200 | 0 | 1/2-1/2"},
    };
    for (const auto& c : cases) {
        const Board b = boardFrom(c.fen);
        const Record r = pack(b, c.score, c.result);
        EXPECT_EQ(recordText(r), c.text);
        EXPECT_EQ(recordScore(r), c.score);
        EXPECT_EQ(recordResult(r), c.result);
        Board back;
        // An assertion, since the key of a board that unpack refused would mean nothing.
        ASSERT_TRUE(unpack(r, back)) << c.fen;
        EXPECT_EQ(back.key, b.key) << c.fen;
    }
    // The documented layout: a1's white rook is the first nibble, 0 + 3.
    const Record start = pack(boardFrom("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"), 0, DRAWN);
    // Byte 0 marks the occupied squares of the first rank, all eight at the start. The pieces
    // follow from byte 8 in square order, two to a byte with the low half first, so 0x13 is a1's 3
    // and then b1's 1.
    EXPECT_EQ(start.bytes[0], 0xff);
    EXPECT_EQ(start.bytes[8], 0x13);  // rook (3) then knight (1)
    EXPECT_EQ(start.bytes[27], 0xf0);
}

TEST(DatagenRecord, DamagedRecordsAreRefused) {
    Record r = pack(boardFrom("4k3/8/8/8/8/8/8/4K3 w - - 0 1"), 0, DRAWN);
    Board b;
    // Every kind of damage is done to a fresh copy of a good record, so each refusal has a single
    // cause. With two kings on the board, both halves of byte 8 are in use and both become 12
    // here.
    Record badPiece = r;
    badPiece.bytes[8] = 0xcc;  // nibble 12 names no piece
    EXPECT_FALSE(unpack(badPiece, b));
    Record badResult = r;
    badResult.bytes[26] = 3;
    EXPECT_FALSE(unpack(badResult, b));
    Record noKing = r;
    // Only e8 is still marked as occupied, so one piece is left where two kings are needed.
    noKing.bytes[0] = 0;  // e1's king gone
    EXPECT_FALSE(unpack(noKing, b));
}

// The search is limited by nodes and not by time, so a game does not change with the speed or load
// of the machine. The ply limit keeps the games short.
GameSettings fastSettings() {
    GameSettings s;
    s.nodes = 300;
    s.maxPlies = 120;
    return s;
}

TEST(DatagenGame, AGameDependsOnItsSeedAndNumberAlone) {
    initStrongForTests();
    const std::vector<OpeningLine> none;
    std::vector<Record> a, b, c;
    playGame(5, 3, fastSettings(), none, a);
    // Played only to disturb whatever might be carried from one game to the next; if anything
    // were, the second game 3 would differ from the first.
    playGame(5, 4, fastSettings(), none, c);  // another game in between
    playGame(5, 3, fastSettings(), none, b);
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++) EXPECT_EQ(recordText(a[i]), recordText(b[i])) << i;
}

TEST(DatagenGame, GamesDifferAndKeepOnlyQuietPositions) {
    initStrongForTests();
    const std::vector<OpeningLine> none;
    std::set<std::string> seen;
    size_t total = 0;
    for (int g = 0; g < 8; g++) {
        std::vector<Record> records;
        const GameStats stats = playGame(9, g, fastSettings(), none, records);
        EXPECT_GT(stats.plies, 0);
        for (const Record& r : records) {
            Board b;
            ASSERT_TRUE(unpack(r, b));
            EXPECT_FALSE(inCheck(b)) << recordText(r);
            EXPECT_LT(std::abs(recordScore(r)), MATE_BOUND);
            // Every record of a game carries the result that playGame reports for the whole game.
            EXPECT_EQ(recordResult(r), stats.result);
            const std::string text = recordText(r);
            // Cut before the score and result, so the same position with another score does not
            // count as a new one.
            seen.insert(text.substr(0, text.find(" |")));
            total++;
        }
    }
    // A few positions may recur (a repetition inside a game), games may not.
    EXPECT_GT(total, 200u);
    // Rounded down: for 400 records the bound is 380, so at least 381 must differ. The check on
    // the total keeps this from passing on next to no data.
    EXPECT_GT(seen.size(), total * 95 / 100);
}

// A file that cannot be opened gives an empty string, so callers check for emptiness before
// comparing; two missing files would otherwise count as equal.
std::string bytesOf(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(DatagenRun, AStoppedRunGoesOnToTheSameData) {
    const std::string dir = ::testing::TempDir() + "datagen-run";
    const std::string program = KORVEL_DATAGEN;
    // Data left by an earlier test run would be continued instead of started anew, so both folders
    // go first.
    std::system(("rm -rf " + dir + "-a " + dir + "-b").c_str());
    const std::string common = " --threads 2 --seed 4 --nodes 300 --book " + std::string(KORVEL_SOURCE_DIR) +
                               "/book/openings.pgn 2>/dev/null";
    // One run of 6 games; and one of 2 games, then its data file damaged by
    // a partial record, then taken on to 6.
    ASSERT_EQ(std::system((program + " play " + dir + "-a --games 6" + common).c_str()), 0);
    ASSERT_EQ(std::system((program + " play " + dir + "-b --games 2" + common).c_str()), 0);
    const std::string worker0 = "/seed-4-worker-0-of-2.kvd";
    // Appends seven bytes, fewer than one record, as if the run had been stopped in the middle of
    // a write.
    FILE* f = fopen((dir + "-b" + worker0).c_str(), "ab");
    fputs("partial", f);
    fclose(f);
    // The number of games is the total to reach, not the number to add: the two games already
    // there count towards the six.
    ASSERT_EQ(std::system((program + " play " + dir + "-b --games 6" + common).c_str()), 0);
    for (const char* file : {"/seed-4-worker-0-of-2.kvd", "/seed-4-worker-1-of-2.kvd"}) {
        const std::string a = bytesOf(dir + "-a" + file), b = bytesOf(dir + "-b" + file);
        EXPECT_FALSE(a.empty()) << file;
        EXPECT_EQ(a.size() % RECORD_BYTES, 0u) << file;
        // Compared inside EXPECT_TRUE, so a failure does not print the binary contents.
        EXPECT_TRUE(a == b) << file;
    }
}

TEST(DatagenRun, TheEvaluationIsChosenAndABadNetIsRefused) {
    const std::string dir = ::testing::TempDir() + "datagen-eval";
    const std::string program = KORVEL_DATAGEN;
    std::system(("rm -rf " + dir + "-*").c_str());
    const std::string common = " --games 2 --threads 1 --seed 5 --nodes 300 2>/dev/null";
    // Each run gets a folder of its own, named after its first argument. The common words come
    // last because they end in the shell's redirection. A program killed by a signal gives -1,
    // which matches no expected status.
    auto run = [&](const std::string& name, const std::string& words) {
        const int status = std::system((program + " play " + dir + "-" + name + words + common).c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    ASSERT_EQ(run("default", ""), 0);
    ASSERT_EQ(run("builtin", " --eval built-in"), 0);
    ASSERT_EQ(run("hand", " --eval hand"), 0);
    const std::string file = "/seed-5-worker-0-of-1.kvd";
    const std::string byDefault = bytesOf(dir + "-default" + file);
    EXPECT_FALSE(byDefault.empty());
    EXPECT_TRUE(byDefault == bytesOf(dir + "-builtin" + file));
    // Same seed, other evaluation, other data: this shows that the option really reaches the
    // search.
    EXPECT_FALSE(byDefault == bytesOf(dir + "-hand" + file));
    // A net that cannot be used stops the run before any game.
    const std::string truncated = dir + "-truncated.kvnn";
    FILE* f = fopen(truncated.c_str(), "wb");
    // Four bytes and nothing after them: the file exists and can be read, unlike the missing one,
    // but holds no net.
    fputs("KVNN", f);
    fclose(f);
    EXPECT_EQ(run("missing", " --eval " + dir + "-no-such.kvnn"), 2);
    EXPECT_EQ(run("truncated", " --eval " + truncated), 2);
    // The refused run must not have left even an empty data file behind.
    EXPECT_FALSE(std::ifstream(dir + "-truncated" + file).good());
}

}  // namespace
