// The thinking output: scores, elapsed times, move lines and the statistics.
#include "search/thinking.h"

#include <cstring>

#include "movegen/attack.h"
#include "search_fixture.h"

using namespace korvel;
using searchtest::SearchTest;

namespace {

using Thinking = SearchTest;

TEST_F(Thinking, ScoresAsMateCountsOrPawnsOverTheRootEvaluation) {
    struct Case {
        int score, rootEval;
        const char* shown;
    } cases[] = {
        {10000, 0, "+mat01"},   // mate on the first ply
        {9950, 0, "+mat01"},    // (the second ply is the opponent's)
        {9900, 0, "+mat02"},    // mate on the third ply
        {-9950, 0, "-mat01"},   // mated on the second ply
        {-9850, 0, "-mat02"},   // mated on the fourth ply
        {-10050, 0, "-mat00"},  // the root already mated
        {8000, 0, "+80.00"},    // exactly 8000 is still a pawn value
        {-8000, 0, "-80.00"},
        {25, 25, " +0.00"},     // equal to the root evaluation
        {0, 25, " -0.25"},
        {1234, -100, "+13.34"},
    };
    for (const Case& c : cases) {
        rootEval = c.rootEval;
        printScore(c.score);
        EXPECT_EQ(text(), c.shown) << c.score;
    }
}

TEST_F(Thinking, ElapsedTimeSplitsIntoHoursMinutesSecondsHundredths) {
    nodeCount = 567;
    printElapsed(1234);
    EXPECT_EQ(text(), "00:00:01.23         567");
    nodeCount = 0;
    printElapsed(3723456);
    EXPECT_EQ(text(), "01:02:03.45           0");
    // The node counter is 64-bit and shows its true value.
    nodeCount = 5000000123LL;
    printElapsed(0);
    EXPECT_EQ(text(), "00:00:00.00  5000000123");
}

TEST_F(Thinking, MoveListNumbersMovesForEitherSideToMove) {
    MoveList line;
    appendMove(line, move("e2e4"));
    appendMove(line, Move{6, 4, 4, 4, 0, 0});
    appendMove(line, Move{0, 6, 2, 5, 0, 0});
    const Checksum before = pos.checksum;
    const int history = checksumHistoryCount;
    printMoveList(line);
    EXPECT_EQ(text(), "1. e4 e5 2. Nf3\n");
    EXPECT_EQ(memcmp(&before, &pos.checksum, sizeof before), 0);
    EXPECT_EQ(checksumHistoryCount, history);
    EXPECT_EQ(pos.ply, 1);
    EXPECT_EQ(line.count, 3);
    clearMoveList(line);

    play({"e2e4"});
    appendMove(line, Move{6, 4, 4, 4, 0, 0});
    appendMove(line, Move{0, 6, 2, 5, 0, 0});
    printMoveList(line);
    EXPECT_EQ(text(), "1. ... e5 2. Nf3\n");
    clearMoveList(line);

    printMoveList(line);
    EXPECT_EQ(text(), "no moves\n\n");
}

TEST_F(Thinking, MoveListStopsAtAMoveThatDoesNotBelongToThePositionReached) {
    MoveList line;
    // A stale second move: e2e4 again cannot follow e2e4.
    appendMove(line, move("e2e4"));
    appendMove(line, move("e2e4"));
    appendMove(line, Move{0, 6, 2, 5, 0, 0});
    printMoveList(line);
    EXPECT_EQ(text(), "1. e4\n");
    clearMoveList(line);

    // A captured piece that disagrees with the board stops the line too.
    appendMove(line, move("e2e4"));
    appendMove(line, Move{6, 3, 4, 3, PAWN, 0});
    printMoveList(line);
    EXPECT_EQ(text(), "1. e4\n");
    clearMoveList(line);

    // So does a move off the board, before anything reads the board.
    appendMove(line, Move{-1, -1, -1, -1, 0, 0});
    printMoveList(line);
    EXPECT_EQ(text(), "\n");
    clearMoveList(line);
    EXPECT_EQ(pos.ply, 1);
}

TEST_F(Thinking, MarkedLinesAtTheConsoleAndForTheFrontEnd) {
    searchDepth = 5;
    rootMovesSearched = 7;
    rootMoveCount = 20;
    nodeCount = 800;
    searchStartMs = clockMs();
    printCutoffLine(40, move("g1f3"));
    std::string s = text();
    ASSERT_EQ(s.size(), strlen("00:00:00.00         800  07/20      ++  1. Nf3 <H>\n    "));
    EXPECT_EQ(s.substr(11), "         800  07/20      ++  1. Nf3 <H>\n    ");

    // A new-best line is printed with the move still made; Black at the root.
    play({"e2e4"});
    const Move reply = move("e7e5");
    makeMove(reply);
    printNewBestLine(40, reply);
    s = text();
    EXPECT_EQ(s.substr(11), "         800  07/20      ++  1. ... e5!\n    ");
    EXPECT_EQ(pos.board[4][4].piece, PAWN);  // made again afterwards
    unmakeMove(reply);

    xboardMode = 1;
    rootEval = 10;
    printCutoffLine(35, move("e7e5"));
    s = text();
    EXPECT_EQ(s.substr(0, 11), "   5     25");
    EXPECT_EQ(s.substr(22), "        800      1. ... e5 <H>\n");
    // No fail-low line for the front end.
    printFailLowLine();
    EXPECT_EQ(text(), "");
}

TEST_F(Thinking, StatisticsWithNothingMeasuredPrintZeroes) {
    searchStartMs = searchEndMs = 1000;
    moveGenSeconds = evalSeconds = 0;
    movesGenerated = 30;
    evalCount = 40;
    searchDepth = 3;
    printSearchStats();
    const std::string s = text();
    EXPECT_NE(s.find("Depth Searched:   3\n"), std::string::npos);
    EXPECT_NE(s.find("Time Generating:  0.000s [0% of total]\n"), std::string::npos);
    EXPECT_NE(s.find("Generation Speed: 0 moves/sec\n"), std::string::npos);
    EXPECT_NE(s.find("Time Evaluating:  0.000s [0% of total]\n"), std::string::npos);
    EXPECT_NE(s.find("Eval Speed:       0 pos/sec\n"), std::string::npos);
    EXPECT_NE(s.find("Quienscence Lns:  0\n"), std::string::npos);
}

TEST_F(Thinking, StatisticsShareOfTimeAndSpeed) {
    searchStartMs = 0;
    searchEndMs = 2000;
    moveGenSeconds = 0.5;
    evalSeconds = 1.5;
    movesGenerated = 600;
    extraMovesGenerated = 400;
    evalCount = 3000;
    nodeCount = 7000000000LL;
    printSearchStats();
    const std::string s = text();
    EXPECT_NE(s.find("Time Generating:  0.500s [25% of total]\n"), std::string::npos);
    EXPECT_NE(s.find("Generation Speed: 2000 moves/sec\n"), std::string::npos);
    EXPECT_NE(s.find("Time Evaluating:  1.500s [75% of total]\n"), std::string::npos);
    EXPECT_NE(s.find("Eval Speed:       2000 pos/sec\n"), std::string::npos);
    EXPECT_NE(s.find("Moves Considered: 7000000000\n"), std::string::npos);
}

}  // namespace
