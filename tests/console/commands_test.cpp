// The command loop's commands, run one word at a time with their arguments
// read from a memory stream and their output captured.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "base/input.h"
#include "base/output.h"
#include "base/settings.h"
#include "bitboard/bitboard.h"
#include "console/commands.h"
#include "console/diagnostics.h"
#include "eval/tables.h"
#include "movegen/movegen.h"
#include "notation/fen.h"
#include "position/makemove.h"
#include "position/movelist.h"
#include "position/position.h"

using namespace korvel;

namespace {

class CommandLoop : public ::testing::Test {
protected:
    char* outText = nullptr;
    size_t outSize = 0;
    FILE* captured = nullptr;
    FILE* input = nullptr;
    std::string inputText;

    void SetUp() override {
        static bool tables = false;
        if (!tables) {
            initBitboardTables();
            tables = true;
        }
        resetSettings();
        drawMode = 0;  // keep the diagrams out of the captured text
        setInitialPosition();
        setInitialBitboards();
        initEvalTables();
        computeMaterialSums();
        clearMoveList(gameHistory);
        clearChecksumHistory();
        rebuildChecksum();
        refreshGameState();
        engineColour = NEITHER;
        strcpy(opponentName, "Unknown");
        engineClock = opponentClock = 1000;
        captured = open_memstream(&outText, &outSize);
        outStream = captured;
    }

    void TearDown() override {
        outStream = stdout;
        inStream = stdin;
        fclose(captured);
        free(outText);
        if (input) fclose(input);
        clearMoveList(gameHistory);
        resetSettings();
    }

    // Runs one command word with the given text waiting as its arguments;
    // returns what it printed.
    std::string run(const char* word, const char* args = "") {
        if (input) fclose(input);
        inputText = args;
        input = inputText.empty() ? fopen("/dev/null", "r")
                                  : fmemopen((void*)inputText.data(), inputText.size(), "r");
        inStream = input;
        fflush(captured);
        size_t before = outSize;
        runWord(word);
        fflush(captured);
        return std::string(outText + before, outSize - before);
    }
};

TEST_F(CommandLoop, NamesFollowTheEnginesColour) {
    EXPECT_EQ(run("name", "Fred\n"), "tellics say Korvel v1.7.\n");
    EXPECT_STREQ(opponentName, "Fred");
    EXPECT_STREQ(gameRecord.whiteName, "Fred");  // the engine plays neither: opponent is White
    run("white");
    EXPECT_EQ(engineColour, WHITE);
    EXPECT_STREQ(gameRecord.whiteName, "Korvel v1.7");
    EXPECT_STREQ(gameRecord.blackName, "Fred");
    run("name", "Ann");
    EXPECT_STREQ(gameRecord.blackName, "Ann");
    run("black");
    EXPECT_STREQ(gameRecord.whiteName, "Ann");
    EXPECT_STREQ(gameRecord.blackName, "Korvel v1.7");
    engineColour = NEITHER;
}

TEST_F(CommandLoop, LongNamesAreCut) {
    std::string longName(100, 'n');
    run("name", longName.c_str());
    EXPECT_EQ(std::string(opponentName), std::string(59, 'n'));
    EXPECT_EQ(std::string(gameRecord.whiteName), std::string(59, 'n'));
}

TEST_F(CommandLoop, RatingsFollowTheEnginesColour) {
    run("rating", "2100 1850");
    EXPECT_EQ(gameRecord.blackElo, 2100);
    EXPECT_EQ(gameRecord.whiteElo, 1850);
    engineColour = WHITE;
    run("rating", "2200x abc");
    EXPECT_EQ(gameRecord.whiteElo, 2200);
    EXPECT_EQ(gameRecord.blackElo, 0);
    engineColour = NEITHER;
}

TEST_F(CommandLoop, ResultTakesTheRestOfTheLine) {
    run("result", " 1-0 {White resigns}\nnext");
    EXPECT_STREQ(gameRecord.result, "1-0 {White resigns}");
    // Only the first character after the word is dropped.
    run("result", "  0-1\n");
    EXPECT_STREQ(gameRecord.result, " 0-1");
    // Nothing after the word: an unknown result.
    run("result", "\n1-0");
    EXPECT_STREQ(gameRecord.result, "*");
    run("result", "");
    EXPECT_STREQ(gameRecord.result, "*");
    std::string longText = " " + std::string(150, 'r') + "\n";
    run("result", longText.c_str());
    EXPECT_EQ(std::string(gameRecord.result), std::string(99, 'r'));
}

TEST_F(CommandLoop, ClockArithmeticSaturates) {
    struct Case {
        const char* word;
        const char* args;
        int engine, opponent, moves, base, increment;
    } cases[] = {
        {"level", "40 5 0", 300000, 300000, 40, 300000, 0},
        {"level", "0 2 12", 120000, 120000, 0, 120000, 12000},
        {"level", "-3 1 1", 60000, 60000, 0, 60000, 1000},
        {"level", "2147483647 99999 99999999", INT_MAX, INT_MAX, INT_MAX - 1, INT_MAX, INT_MAX},
        {"level", "1 -99999 -99999999", INT_MIN, INT_MIN, 1, INT_MIN, INT_MIN},
        {"level", "x y z", 0, 0, 0, 0, 0},
        {"time", "30000", 300000, 1000, 0, 2, 12},
        {"time", "999999999", INT_MAX, 1000, 0, 2, 12},
        {"time", "-999999999", INT_MIN, 1000, 0, 2, 12},
        {"otim", "250", 1000, 2500, 0, 2, 12},
        {"otim", "abc", 1000, 0, 0, 2, 12},
    };
    for (const Case& c : cases) {
        engineClock = opponentClock = 1000;
        setGameRecordDefaults();
        EXPECT_EQ(run(c.word, c.args), "");
        EXPECT_EQ(engineClock, c.engine) << c.word << " " << c.args;
        EXPECT_EQ(opponentClock, c.opponent) << c.word << " " << c.args;
        EXPECT_EQ(gameRecord.movesPerControl, c.moves) << c.word << " " << c.args;
        EXPECT_EQ(gameRecord.baseTime, c.base) << c.word << " " << c.args;
        EXPECT_EQ(gameRecord.increment, c.increment) << c.word << " " << c.args;
    }
}

TEST_F(CommandLoop, SettingsCommands) {
    EXPECT_EQ(run("searchtime", "1500"), "Search time set to 1500\n");
    EXPECT_EQ(searchTime, 1500);
    EXPECT_EQ(run("searchtime", "-1"), "** Search time must be a positive value\n");
    EXPECT_EQ(searchTime, 1500);
    EXPECT_EQ(run("depth", "7"), "Depth set to 7\n");
    EXPECT_EQ(run("depth", "11"), "** A depth of 11 is invalid [1-10]. Depth remains 7\n");
    EXPECT_EQ(run("depth", "-2"), "** A depth of -2 is invalid [1-10]. Depth remains 7\n");
    EXPECT_EQ(searchDepth, 7);
    // Input ending before the argument: the command does nothing.
    EXPECT_EQ(run("depth", ""), "");
    EXPECT_EQ(searchDepth, 7);
    run("post");
    EXPECT_EQ(showThinking, 1);
    run("nopost");
    EXPECT_EQ(showThinking, 0);
    drawMode = 1;
    run("xboard");
    EXPECT_EQ(xboardMode, 1);
    EXPECT_EQ(drawMode, 0);
    EXPECT_EQ(run("book"), "1\n");
}

TEST_F(CommandLoop, TypedMovesAndUndo) {
    EXPECT_EQ(run("e2e4"), "");
    EXPECT_EQ(run("e7e5"), "");
    EXPECT_EQ(gameHistory.count, 2);
    EXPECT_EQ(pos.whiteMoveCount, 29);  // refreshed after the move
    EXPECT_EQ(run("Ke3"), "Illegal move (Ke3) [no matching move]\n");
    debugMode = 1;
    EXPECT_EQ(run("e1e3"), "[move failed on condition 2]\nIllegal move (e1e3) [no matching move]\n");
    EXPECT_EQ(run("e5e4"), "[move failed on condition 3]\nIllegal move (e5e4) [no matching move]\n");
    debugMode = 0;
    run("undo");
    EXPECT_EQ(gameHistory.count, 1);
    EXPECT_EQ(pos.sideToMove, BLACK);
    EXPECT_EQ(pos.blackMoveCount, 20);  // undo refreshes the statistics
    run("undo");
    EXPECT_EQ(run("undo"), "There are no moves to unmake!\n");
    EXPECT_EQ(checksumHistoryCount, 0);
}

TEST_F(CommandLoop, EnPassantTypedInBothNotations) {
    for (const char* capture : {"e5d6", "exd6"}) {
        run("new");
        engineColour = NEITHER;
        for (const char* m : {"e4", "a6", "e5", "d5"}) ASSERT_EQ(run(m), "") << m;
        EXPECT_EQ(run(capture), "");
        EXPECT_EQ(gameHistory.head->move.piece, EP_CAPTURE);
        EXPECT_EQ(pos.board[4][3].piece, EMPTY);
        EXPECT_EQ(pos.materialSum[BLACK] < 3900, true);
    }
}

TEST_F(CommandLoop, GameEndIsAnnouncedOncePerGameEnd) {
    for (const char* m : {"f3", "e5", "g4"}) run(m);
    EXPECT_EQ(endOfGameTest(), false);
    run("Qh4#");
    auto announce = [&]() {
        fflush(captured);
        size_t before = outSize;
        endOfGameTest();
        fflush(captured);
        return std::string(outText + before, outSize - before);
    };
    engineColour = WHITE;
    EXPECT_EQ(announce(), "0-1 {Black Mates}\n");
    EXPECT_EQ(engineColour, NEITHER);
    EXPECT_EQ(announce(), "");
    run("undo");
    EXPECT_EQ(announce(), "");
    run("Qh4");
    EXPECT_EQ(announce(), "0-1 {Black Mates}\n");
}

TEST_F(CommandLoop, PerftCountsFromPublishedPositions) {
    struct Case {
        const char* fen;
        int depth;
        unsigned long long count;
    } cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 3, 8902},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 2, 2039},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 4, 43238},
        {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 3, 9467},
        {"8/8/1k6/2b5/2pP4/8/5K2/8 b - d3 0 1", 4, 13931},
        {"8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1", 5, 17879},
        {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", 3, 9483},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(loadFen(c.fen), 1);
        Position before = pos;
        EXPECT_EQ(perftDivide(c.depth), c.count) << c.fen;
        EXPECT_EQ(pos.ply, before.ply);
        EXPECT_EQ(memcmp(pos.checksum.bytes, before.checksum.bytes, 32), 0);
    }
    EXPECT_EQ(run("perft", "0"), "Usage: perft N (N >= 1)\n");
    EXPECT_EQ(run("perft", "two"), "Usage: perft N (N >= 1)\n");
    EXPECT_EQ(run("perft", ""), "Usage: perft N (N >= 1)\n");
}

// The console log holds the words read at the top of the loop, not the
// arguments of the commands.
TEST(CommandLoopLog, CommandWordsOnly) {
    char logName[] = "/tmp/korvel_console_log_XXXXXX";
    int fd = mkstemp(logName);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EXIT(
        {
            initBitboardTables();
            setInitialPosition();
            setInitialBitboards();
            initEvalTables();
            computeMaterialSums();
            rebuildChecksum();
            refreshGameState();
            drawMode = 0;
            static char script[] = "force depth 5\nname Bob e4 searchtime 10 testalg Nf3 perft 1 quit";
            inStream = fmemopen(script, strlen(script), "r");
            outStream = fopen("/dev/null", "w");
            consoleLogFile = fopen(logName, "wt");
            commandLoop();
        },
        ::testing::ExitedWithCode(1), "");
    FILE* f = fopen(logName, "r");
    ASSERT_NE(f, nullptr);
    char buf[512] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    buf[n] = 0;
    fclose(f);
    remove(logName);
    EXPECT_STREQ(buf, "in: force\nin: depth\nin: name\nin: e4\nin: searchtime\nin: testalg\nin: perft\nin: quit\n");
}

}  // namespace
