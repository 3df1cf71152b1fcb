// The engine's turn: the clock budget, the move played, hint and analysis.
#include "console/engine.h"

#include "base/input.h"
#include "console/strongplay.h"
#include "search/search.h"
#include "search_fixture.h"

using namespace korvel;
using searchtest::SearchTest;

namespace {

using Engine = SearchTest;

TEST_F(Engine, ClockBudgetSpreadsTheClockAndKeepsAReserve) {
    struct Case {
        int movesPerControl, increment, clock, ply;
        int budget;
    } cases[] = {
        {40, 0, 300000, 1, 7500},     // level 40 5 0, White's first move
        {40, 0, 300000, 2, 7500},     // Black's first move
        {40, 0, 300000, 3, 7692},     // move 2: 39 moves left
        {40, 0, 300000, 80, 269800},  // move 40, the last of the control: reserve kept
        {40, 0, 300000, 81, 7500},    // move 41 starts a new control
        {0, 12000, 120000, 1, 16800}, // level 0 2 12
        {0, 12000, 120000, 57, 16800},
        {0, 30000, 10000, 9, 8800},   // the increment alone would overdraw the clock
        {1, 0, 60000, 11, 53800},     // one move per control: every move is the last
        {-3, 2000, 50000, 1, 4000},   // a negative move count is a whole-game control
        {40, 0, 0, 1, 1},             // no time left: as little as can be, never 0
        {0, 0, -500, 1, 1},
    };
    for (const Case& c : cases) {
        gameRecord.movesPerControl = c.movesPerControl;
        gameRecord.increment = c.increment;
        engineClock = c.clock;
        pos.ply = c.ply;
        EXPECT_EQ(clockBudget(), c.budget) << c.movesPerControl << " " << c.clock << " ply " << c.ply;
    }
    pos.ply = 1;
}

TEST_F(Engine, ConsoleRefusesToMoveWithoutASearchTime) {
    engineColour = WHITE;
    takeEngineTurn();
    EXPECT_EQ(text(),
              "You must set a target time when not playing with clocks. Use searchtime [x milliseconds]\n");
    EXPECT_EQ(gameHistory.count, 0);
    EXPECT_EQ(pos.ply, 1);
}

TEST_F(Engine, PlaysPrintsAndRecordsItsMove) {
    load("6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1");
    bookInUse = 0;
    searchTime = 5000;
    takeEngineTurn();
    EXPECT_EQ(text(), "\b\b\b\b1. Ra8#\n");
    ASSERT_EQ(gameHistory.count, 1);
    EXPECT_TRUE(movesEqual(gameHistory.head->move, Move{0, 0, 7, 0, 0, 0}));
    EXPECT_EQ(pos.blackMoveCount, 0);  // refreshed: the loop will announce the mate
    EXPECT_EQ(searchTime, 5000);
}

TEST_F(Engine, FrontEndGetsCoordinatesNumberedForEitherSide) {
    bookInUse = 0;
    xboardMode = 1;
    play({"e2e4"});
    searchTime = 100;
    takeEngineTurn();
    const std::string s = text();
    ASSERT_EQ(s.substr(0, 7), "1. ... ");
    EXPECT_EQ(s.size(), 12u) << s;  // "1. ... e7e5\n": a coordinate move
    EXPECT_EQ(pos.ply, 3);
}

TEST_F(Engine, ClockBudgetIsUsedOnlyForThatSearch) {
    bookInUse = 0;
    xboardMode = 1;
    gameRecord.movesPerControl = 0;
    gameRecord.increment = 0;
    engineClock = 2500;  // 100 ms for this move
    const int start = clockMs();
    takeEngineTurn();
    EXPECT_LT(clockMs() - start, 2000);
    EXPECT_EQ(searchTime, 0);
    EXPECT_EQ(gameHistory.count, 1);
}

// A clock of nothing but an increment (level 40 0 2, time 0): the move
// may take the increment less the overhead, and the search is stopped
// within its iteration at that point rather than running on.
TEST_F(Engine, IncrementOnlyClockStopsWithinTheIncrement) {
    load("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    bookInUse = 0;
    xboardMode = 1;
    gameRecord.movesPerControl = 40;
    gameRecord.increment = MOVE_OVERHEAD_MS + 100;
    engineClock = 0;
    const int start = clockMs();
    takeEngineTurn();
    EXPECT_LT(clockMs() - start, 2000);
    EXPECT_EQ(gameHistory.count, 1);
    EXPECT_EQ(searchTime, 0);
    EXPECT_EQ(hardTimeMs, 0);
}

TEST_F(Engine, HintShowsAMoveWithoutPlayingIt) {
    bookInUse = 0;
    searchTime = 100;
    hintCommand();
    const std::string s = text();
    const size_t at = s.rfind("Hint: ");
    ASSERT_NE(at, std::string::npos) << s;
    EXPECT_EQ(s.back(), '\n');
    EXPECT_GT(s.size(), at + 8);
    EXPECT_EQ(pos.ply, 1);
    EXPECT_EQ(gameHistory.count, 0);
}

TEST_F(Engine, HintWithNoLegalMoveSaysSo) {
    load("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3");
    hintCommand();
    EXPECT_EQ(text(), "Hint: none - there is no legal move in this position\n");
}

TEST_F(Engine, AnalysisWithoutATimeLimitStopsWhenInputIsWaiting) {
    // A stream with input already waiting stands in for a user typing.
    FILE* input = tmpfile();
    fputs("quit\n", input);
    rewind(input);
    FILE* saved = inStream;
    inStream = input;
    searchTime = 0;
    const int start = clockMs();
    analysisCommand();
    inStream = saved;
    fclose(input);
    EXPECT_LT(clockMs() - start, 5000);
    EXPECT_EQ(analysisMode, 0);
    EXPECT_EQ(stopOnInput, 0);
    EXPECT_NE(text().find("Best move is ["), std::string::npos);
}

TEST_F(Engine, AbReportsTheWindowAndPutsItBack) {
    searchDepth = 2;
    abCommand(0, 1);
    const std::string s = text();
    EXPECT_EQ(s.substr(0, 4), "02  ");
    EXPECT_NE(s.find("A depth 2 search with ALPHA=0 BETA=1 returned move ["), std::string::npos) << s;
    EXPECT_EQ(abAlpha, -10001);
    EXPECT_EQ(abBeta, 10001);
    EXPECT_EQ(analysisMode, 0);
}

}  // namespace
