// The FEN test suite: known mates scored, the report file, the summary.
#include "console/fentest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "../book/book_fixture.h"
#include "console/strongplay.h"
#include "search/search.h"

using namespace korvel;
using namespace booktest;

namespace {

// White mates at once with Ra8#; Ra7 and Kf1 are legal but do not mate.
const char* const MATE_IN_ONE = "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1";
// 1. Ra6 bxa6 2. b7#, and Rxa7# after any other reply.
const char* const MATE_IN_TWO = "kbK5/pp6/1P6/8/8/8/8/R7 w - - 0 1";

// Runs the test in a fresh folder; returns the console output, the report
// in *reportText.
class FenTest : public FileTest {
protected:
    char oldDir[4096];
    void SetUp() override {
        FileTest::SetUp();
        ASSERT_NE(getcwd(oldDir, sizeof oldDir), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        fenTestMode = 1;
        bookEnabled = 0;
        bookInUse = 0;
        searchTime = 3000;  // a guard: every position here is a quick mate
    }
    void TearDown() override {
        ASSERT_EQ(chdir(oldDir), 0);
        FileTest::TearDown();
    }
    std::string run(const std::string& fileText, std::string* reportText) {
        writeFile("suite.fen", fileText);
        Capture cap;
        cap.start();
        runFenTest("suite.fen");
        std::string console = cap.text();
        *reportText = readFile("testout.txt");
        EXPECT_EQ(analysisMode, 0);
        EXPECT_EQ(reportStream, nullptr);
        return console;
    }
};

// The report without the search's thinking lines.
std::string withoutThinking(const std::string& text) {
    std::istringstream in(text);
    std::string line, kept;
    while (std::getline(in, line))
        if (line.compare(0, 2, "D:") != 0) kept += line + "\n";
    return kept;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(FenTestScore, PercentageIsTruncated) {
    EXPECT_EQ(fenTestPercentage(2, 2), 100);
    EXPECT_EQ(fenTestPercentage(1, 3), 33);
    EXPECT_EQ(fenTestPercentage(57, 100), 56);
    EXPECT_EQ(fenTestPercentage(0, 5), 0);
    EXPECT_EQ(fenTestPercentage(0, 0), 0);
}

TEST_F(FenTest, MatesInOneAndTwoAreAllFound) {
    std::string report;
    std::string console = run(std::string(MATE_IN_ONE) + "\nRa8# the back rank\n" + MATE_IN_TWO + "\nRa6\n", &report);
    EXPECT_EQ(withoutThinking(report),
              "FEN Test Results Summary for input file [suite.fen].\n"
              "Positional Chess Analysis by Korvel v1.7.\n"
              "\n"
              "Position #1: 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1\n"
              "PosEdge: +2.00 P [White]\n"
              "Solution:  Ra8#\n"
              "Correct!\n"
              "\n"
              "Position #2: kbK5/pp6/1P6/8/8/8/8/R7 w - - 0 1\n"
              "PosEdge: +1.05 P [White]\n"
              "Solution:  Ra6\n"
              "Correct!\n"
              "\n"
              "\n"
              "\n"
              "Score: 2/2 = 100%\n"
              "Time/Pos: 3000ms\n");
    // The thinking lines go to the report with their depth.
    EXPECT_TRUE(contains(report, "\nD:01  ")) << report;
    EXPECT_TRUE(contains(console, "Position #2: kbK5/pp6/1P6/8/8/8/8/R7 w - - 0 1\nSolution:  Ra6\n"));
    EXPECT_TRUE(contains(console, "\n\nScore: 2/2 = 100%\nTime/Pos: 3000ms\n"));
}

TEST_F(FenTest, OneOfThreeScores33) {
    std::string report;
    // A right solution, a legal but wrong one, and one in coordinates (no
    // algebraic text), followed by an empty line that ends the file.
    std::string console = run(std::string(MATE_IN_ONE) + "\nRa8\n" + MATE_IN_ONE + "\nRa7\n" + MATE_IN_ONE +
                                  "\na1a8\n\n" + MATE_IN_TWO + "\nRa6\n",
                              &report);
    std::string kept = withoutThinking(report);
    EXPECT_TRUE(contains(kept, "Solution:  Ra8#\nCorrect!\n\nPosition #2: ")) << kept;
    EXPECT_TRUE(contains(kept, "Solution:  Ra7\nWrong!\n\nPosition #3: ")) << kept;
    EXPECT_TRUE(contains(kept, "Solution:  a1a8\nWrong!\n\n\n\nScore: 1/3 = 33%\n")) << kept;
    EXPECT_FALSE(contains(kept, "Position #4"));
    EXPECT_TRUE(contains(console, "Score: 1/3 = 33%\n"));
}

// Either engine names the move it chose after each position, missed or
// found, so that a miss shows what was played instead.
TEST_F(FenTest, EitherEngineNamesTheMoveItChose) {
    for (bool strong : {false, true}) {
        fenTestSearch = strong ? strongFenTestSearch : rootSearch;
        std::string report;
        const std::string console = run(std::string(MATE_IN_ONE) + "\nRa7\n" + MATE_IN_ONE + "\nRa8\n", &report);
        fenTestSearch = rootSearch;
        const std::string named = "Best move is [Ra8#] which scores ";
        const size_t first = console.find(named), second = console.find(named, first + 1);
        ASSERT_NE(first, std::string::npos) << console;
        ASSERT_NE(second, std::string::npos) << console;
        const size_t end = console.find('\n', first);
        EXPECT_EQ(console.compare(end + 1, 7, "Wrong!\n"), 0) << console;
        EXPECT_EQ(console.compare(console.find('\n', second) + 1, 9, "Correct!\n"), 0) << console;
        if (strong) {
            EXPECT_EQ(console.substr(first + named.size(), end - first - named.size()), "+mat01");
        }
    }
}

TEST_F(FenTest, SolutionsThatCannotMatch) {
    std::string report;
    // Castling is no legal move here (the king stands on g1): the word is
    // shown as read and counts as wrong. The last FEN has no solution line.
    std::string console = run(std::string(MATE_IN_ONE) + "\nO-O\n" + MATE_IN_ONE + "\n", &report);
    std::string kept = withoutThinking(report);
    EXPECT_TRUE(contains(kept, "Solution:  O-O\nWrong!\n")) << kept;
    EXPECT_TRUE(contains(kept, "Position #2: ")) << kept;
    EXPECT_TRUE(contains(kept, "Solution:  (none)\nWrong!\n")) << kept;
    EXPECT_TRUE(contains(kept, "Score: 0/2 = 0%\n")) << kept;
}

TEST_F(FenTest, NothingToTest) {
    std::string report;
    std::string console = run("", &report);
    EXPECT_EQ(console, "\n\nScore: 0/0 = 0%\nTime/Pos: 3000ms\n");
    EXPECT_EQ(report,
              "FEN Test Results Summary for input file [suite.fen].\n"
              "Positional Chess Analysis by Korvel v1.7.\n\n\n\nScore: 0/0 = 0%\nTime/Pos: 3000ms\n");

    // A missing test file is the same; without a report file the console
    // still gets everything.
    ASSERT_EQ(remove("testout.txt"), 0);
    ASSERT_EQ(mkdir("testout.txt", 0700), 0);
    Capture cap;
    cap.start();
    runFenTest("missing.fen");
    EXPECT_EQ(cap.text(), "ERROR OPENING TEST OUTPUT FILE\n\n\nScore: 0/0 = 0%\nTime/Pos: 3000ms\n");
}
