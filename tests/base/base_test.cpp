// Leading-digit reading, names, the game record, the word reader, and the
// out-of-memory exit with its log file.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "base/fatal.h"
#include "base/input.h"
#include "base/output.h"
#include "base/settings.h"
#include "position/makemove.h"
#include "position/movelist.h"
#include "position/position.h"

using namespace korvel;

namespace {

// Blanks and at most one sign may precede the digits, and reading stops at the first other
// character. A sign not directly followed by a digit gives 0, as in "+-3" and "- 4". Values
// outside int stop at the nearer limit.
TEST(LeadingInt, ReadsLeadingDigitsAndSaturates) {
    struct {
        const char* text;
        int value;
    } cases[] = {
        {"42", 42},
        {"  +17abc", 17},
        {"-5", -5},
        {"\t-0012x", -12},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"+-3", 0},
        {"3.9", 3},
        {"1e5", 1},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"4294967297", INT_MAX},  // not 1: no wrap-around
        {"99999999999999999999999999", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"-99999999999999999999999999", INT_MIN},
        {"- 4", 0},
    };
    // The brackets make an empty text or leading blanks visible in a failure message.
    for (const auto& c : cases) EXPECT_EQ(leadingInt(c.text), c.value) << "[" << c.text << "]";
}

TEST(Settings, CopyNameRefusesWhatDoesNotFit) {
    // Eight bytes hold seven characters and the closing zero, so the seven-digit name is the
    // longest that fits and the eight-digit one is the shortest refused.
    char buf[8] = "keep";
    EXPECT_TRUE(copyName(buf, 8, "1234567"));
    EXPECT_STREQ(buf, "1234567");
    EXPECT_FALSE(copyName(buf, 8, "12345678"));
    EXPECT_STREQ(buf, "1234567");  // untouched
    EXPECT_TRUE(copyName(buf, 8, ""));
    EXPECT_STREQ(buf, "");
}

TEST(Settings, GameRecordDefaults) {
    // Filling the record with a non-zero pattern exposes any checked field that
    // setGameRecordDefaults leaves unset; on zeroed memory the many zero defaults would pass
    // unnoticed.
    memset(&gameRecord, 0x55, sizeof gameRecord);
    setGameRecordDefaults();
    EXPECT_STREQ(gameRecord.event, "Computer Chess Game");
    EXPECT_STREQ(gameRecord.site, "P166MMX 48M Linux PC");
    EXPECT_STREQ(gameRecord.whiteName, "Unknown");
    EXPECT_STREQ(gameRecord.blackName, "Korvel v1.7");
    EXPECT_STREQ(gameRecord.result, "?-? {Unknown}");
    EXPECT_EQ(gameRecord.month, 0);
    EXPECT_EQ(gameRecord.day, 0);
    EXPECT_EQ(gameRecord.year, 0);
    EXPECT_EQ(gameRecord.hour, 0);
    EXPECT_EQ(gameRecord.minute, 0);
    EXPECT_EQ(gameRecord.roundNumber, 1);
    EXPECT_EQ(gameRecord.whiteElo, 0);
    EXPECT_EQ(gameRecord.blackElo, 0);
    EXPECT_EQ(gameRecord.baseTime, 2);
    EXPECT_EQ(gameRecord.increment, 12);
    EXPECT_EQ(gameRecord.movesPerControl, 0);
}

TEST(Settings, Defaults) {
    // These three are moved off their defaults first, so their checks prove that resetSettings
    // writes them rather than finding them already right.
    searchDepth = 9;
    strcpy(bookFile, "x");
    drawMode = 0;
    resetSettings();
    EXPECT_EQ(searchDepth, 4);
    EXPECT_EQ(depthGiven, 0);
    EXPECT_EQ(searchTime, 0);
    EXPECT_EQ(epsilon, 50);
    EXPECT_EQ(qdepth, 0);
    EXPECT_STREQ(bookFile, "openings.kvb");
    EXPECT_STREQ(gameLogFile, "gamelog.pgn");
    EXPECT_EQ(bookEnabled, 1);
    EXPECT_EQ(bookInUse, 1);
    EXPECT_EQ(drawMode, 1);
    // One sum checks eight switches at once; a single switch left at 1 makes it non-zero.
    EXPECT_EQ(logGames + debugMode + statsMode + whisperMode + showThinking + fenTestMode + xboardMode + analysisMode,
              0);
    EXPECT_EQ(abAlpha, -10001);
    EXPECT_EQ(abBeta, 10001);
}

class Input : public ::testing::Test {
protected:
    FILE* saved = nullptr;
    FILE* f = nullptr;
    // Call this exactly once per test: saved has room for one stream, and TearDown puts it back
    // whether or not feed ran.
    void feed(const char* text) {
        // The cast only satisfies fmemopen's signature, as the stream is opened for reading. The
        // text is used in place and must outlive the stream; string literals do. strlen leaves out
        // the closing zero, so input ends after the last character.
        f = fmemopen((void*)text, strlen(text), "r");
        saved = inStream;
        inStream = f;
    }
    void TearDown() override {
        // The global is restored before the close, so inStream never refers to a closed stream.
        inStream = saved;
        if (f) fclose(f);
    }
};

TEST_F(Input, WordsRestOfLineAndEnd) {
    feed("  new\te2e4\n  usermove   rest of the line\r\nverylongword x");
    // Room for five characters and the closing zero, which is why "usermove" comes back as
    // "userm".
    char w[6];
    char line[64];
    ASSERT_TRUE(readWord(w, sizeof w));
    EXPECT_STREQ(w, "new");
    ASSERT_TRUE(readWord(w, sizeof w));
    EXPECT_STREQ(w, "e2e4");
    ASSERT_TRUE(readWord(w, sizeof w));
    EXPECT_STREQ(w, "userm");  // cut; the rest of the word is skipped
    ASSERT_TRUE(readRestOfLine(line, sizeof line));
    // Reading resumes right after the skipped word, so the three blanks stay, while the carriage
    // return and newline are dropped.
    EXPECT_STREQ(line, "   rest of the line");
    ASSERT_TRUE(readWord(w, sizeof w));
    EXPECT_STREQ(w, "veryl");
    ASSERT_TRUE(readWord(w, sizeof w));
    EXPECT_STREQ(w, "x");
    EXPECT_FALSE(readWord(w, sizeof w));
    // At the end of input the buffer is emptied, not left holding "x" from the call before.
    EXPECT_STREQ(w, "");
    EXPECT_FALSE(readRestOfLine(line, sizeof line));
}

TEST(Output, GoesToTheChosenStreams) {
    char *a = nullptr, *b = nullptr;
    size_t la = 0, lb = 0;
    FILE* ma = open_memstream(&a, &la);
    FILE* mb = open_memstream(&b, &lb);
    FILE* savedOut = outStream;
    outStream = ma;
    // No report stream is set yet, so this text must appear in neither buffer, while both() still
    // writes to the output stream.
    report("not open %d\n", 1);
    both("both %d\n", 2);
    reportStream = mb;
    out("out %s\n", "x");
    report("report\n");
    both("both %d\n", 3);
    flushOut();
    reportStream = nullptr;
    outStream = savedOut;
    // Closing a memory stream brings its buffer and length up to date, so the comparisons come
    // after it. The buffers outlive the streams and are freed by hand.
    fclose(ma);
    fclose(mb);
    EXPECT_EQ(std::string(a, la), "both 2\nout x\nboth 3\n");
    EXPECT_EQ(std::string(b, lb), "report\nboth 3\n");
    free(a);
    free(b);
}

// Each failing allocation ends the process with status 1, prints its line
// and leaves kvoops.log: 80 bytes, the message, then zero bytes.
class OutOfMemory : public ::testing::Test {
protected:
    std::string oldDir, dir;
    // Every test works in a fresh directory, because kvoops.log is written to the current one and
    // a log left by another test could hide a missing write.
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldDir = cwd;
        // A writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/korvel-oom-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_EQ(chdir(dir.c_str()), 0);
        setInitialPosition();
        clearChecksumHistory();
        rebuildChecksum();
    }
    void TearDown() override {
        unlink((dir + "/kvoops.log").c_str());
        // The log must be deleted and the directory left before rmdir, which removes only empty
        // directories.
        EXPECT_EQ(chdir(oldDir.c_str()), 0);
        rmdir(dir.c_str());
        // A negative count switches the failure hook off for the tests that follow.
        allocationsBeforeFailure = -1;
    }
    void expectLog(const char* message) {
        FILE* f = fopen("kvoops.log", "rb");
        ASSERT_NE(f, nullptr);
        // Larger than the expected 80 bytes, so a log that is too long shows up in the count
        // instead of being cut by the read.
        unsigned char block[200];
        size_t n = fread(block, 1, sizeof block, f);
        fclose(f);
        ASSERT_EQ(n, 80u);
        size_t len = strlen(message);
        EXPECT_EQ(std::string((char*)block, len), message);
        for (size_t i = len; i < 80; i++) ASSERT_EQ(block[i], 0) << "byte " << i;
    }
};

// The child's standard output is sent to its standard error so that the
// death test can read the printed line.
#define DIES_OUT_OF_MEMORY(statement)                           \
    EXPECT_EXIT(                                                \
        {                                                       \
            outStream = stderr;                                 \
            statement;                                          \
        },                                                      \
        ::testing::ExitedWithCode(1), "\\*\\*\\* ERROR \\*\\*\\* OUT OF MEMORY")

TEST_F(OutOfMemory, AddMove) {
    MoveList l;
    // The statement runs in a child process, so the armed hook and the exit do not touch this one.
    // Both share the working directory, which is how the log can be read afterwards.
    DIES_OUT_OF_MEMORY({
        allocationsBeforeFailure = 0;
        addMove(l, Move{1, 4, 3, 4, 0, 0});
    });
    expectLog("Error allocating memory in addMove");
}

TEST_F(OutOfMemory, AppendMoveAfterTwoGoodOnes) {
    MoveList l;
    // A count of 2 lets two appends through and fails the third, so each append is expected to
    // allocate once. Exit status 3 tells a wrong list length from the expected status 1.
    DIES_OUT_OF_MEMORY({
        allocationsBeforeFailure = 2;
        appendMove(l, Move{1, 4, 3, 4, 0, 0});
        appendMove(l, Move{1, 3, 3, 3, 0, 0});
        if (l.count != 2) exit(3);
        appendMove(l, Move{1, 2, 3, 2, 0, 0});
    });
    expectLog("Error allocating memory in appendMove");
}

TEST_F(OutOfMemory, CopyMoveListReportsAsAppend) {
    MoveList src;
    // Built before the hook is armed, so this allocation succeeds and the first one inside
    // copyMoveList is the one that fails.
    appendMove(src, Move{1, 4, 3, 4, 0, 0});
    DIES_OUT_OF_MEMORY({
        MoveList dst;
        allocationsBeforeFailure = 0;
        copyMoveList(dst, src);
    });
    expectLog("Error allocating memory in appendMove");
    clearMoveList(src);
}

TEST_F(OutOfMemory, AddChecksum) {
    DIES_OUT_OF_MEMORY({
        allocationsBeforeFailure = 0;
        addChecksum();
    });
    expectLog("Error allocating memory in addChecksum");
}

TEST_F(OutOfMemory, LongMessageIsCutToTheBlock) {
    std::string longMessage(100, 'm');
    // The empty pattern accepts any printed text; only the exit status and the file are checked
    // here.
    EXPECT_EXIT(fatalOutOfMemory(longMessage.c_str()), ::testing::ExitedWithCode(1), "");
    FILE* f = fopen("kvoops.log", "rb");
    ASSERT_NE(f, nullptr);
    char block[100];
    EXPECT_EQ(fread(block, 1, sizeof block, f), 80u);
    fclose(f);
    // Of the 100 letters 79 are kept, at indices 0 to 78, and byte 79 stays zero, so even a cut
    // message ends with a zero.
    EXPECT_EQ(block[78], 'm');
    EXPECT_EQ(block[79], 0);
}

TEST(Exits, StatusOneAndZeroForTheBenchmark) {
    EXPECT_EXIT(exitProgram(), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(exitWithStatus(0), ::testing::ExitedWithCode(0), "");
}

TEST(Exits, HookCountsDownToTheFailingAllocation) {
    allocationsBeforeFailure = 2;
    EXPECT_FALSE(allocationMustFail());
    // The count is the number of allocations still to succeed: from 2, two calls pass and the
    // third must fail.
    EXPECT_FALSE(allocationMustFail());
    EXPECT_TRUE(allocationMustFail());
    allocationsBeforeFailure = -1;
    EXPECT_FALSE(allocationMustFail());
}

}  // namespace
