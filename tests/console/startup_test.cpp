// The options that let the run go on, the console log's file naming, and
// the small helpers of start-up. The options that end the run are covered
// by the golden transcripts (tests/golden/opt_*).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/fatal.h"
#include "base/output.h"
#include "base/settings.h"
#include "console/startup.h"

using namespace korvel;

namespace {

// Runs readOptions on the words, with standard output captured.
class StartupOptions : public ::testing::Test {
protected:
    // Text written to outStream during the last read(). Each call replaces it, so a test that
    // reads twice checks only the second run's messages.
    std::string printed;
    void SetUp() override { resetSettings(); }
    // Settings, batch and the console log are globals shared by all tests in this program, so what
    // one test's words switched on has to be undone before the next test starts.
    void TearDown() override {
        closeConsoleLog();
        resetSettings();
        memset(&batch, 0, sizeof batch);
    }
    // The words are taken by value, which gives readOptions writable, null-terminated storage like
    // a real argv. That storage is gone when read() returns, so the names the tests look at
    // afterwards must have been copied out by the options.
    void read(std::vector<std::string> words) {
        std::vector<char*> argv;
        argv.push_back((char*)"korvel");
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        char* buf = nullptr;
        size_t len = 0;
        FILE* mem = open_memstream(&buf, &len);
        FILE* saved = outStream;
        outStream = mem;
        // The count leaves out the closing null: for "depth 5" argv holds four entries and
        // readOptions is told three.
        readOptions((int)argv.size() - 1, argv.data());
        outStream = saved;
        // open_memstream brings buf and len up to date only on a flush or close, so the stream is
        // closed before they are read. The buffer then belongs to the caller, hence the free.
        fclose(mem);
        printed.assign(buf, len);
        free(buf);
    }
};

TEST_F(StartupOptions, NoWordsChangeNothing) {
    read({});
    EXPECT_EQ(printed, "");
    EXPECT_EQ(searchDepth, 4);
    EXPECT_EQ(drawMode, 1);
    EXPECT_EQ(bookEnabled, 1);
    // One sum covers five flags: it is zero only if none of them is set, given that a flag is 0 or
    // 1.
    EXPECT_EQ(batch.fenStart + batch.pgnDisplay + batch.bookBuild + batch.bench + fenTestMode, 0);
}

// The order matters: depth is accepted after searchtime, while the opposite order is among the
// errors in ErrorsExitWithStatusOne.
TEST_F(StartupOptions, DepthAfterSearchtimeKeepsBoth) {
    read({"searchtime", "100", "depth", "5"});
    EXPECT_EQ(printed, "Search time set to 100ms\n");
    EXPECT_EQ(searchTime, 100);
    EXPECT_EQ(searchDepth, 5);
    EXPECT_EQ(depthGiven, 1);
}

TEST_F(StartupOptions, ValuesMissingAtTheEndAreIgnored) {
    for (const char* w : {"searchtime", "epsilon", "qdepth"}) {
        SCOPED_TRACE(w);
        // Started afresh for each word, so that a value stored by one option cannot pass for the
        // default in the next round.
        resetSettings();
        read({w});
        EXPECT_EQ(printed, "");
        EXPECT_EQ(searchTime, 0);
        EXPECT_EQ(epsilon, 50);
        EXPECT_EQ(qdepth, 0);
    }
}

TEST_F(StartupOptions, SettingsAndTheirMessages) {
    // The words that print do so in the order given, and depth, showthink, stats and bookfile
    // print nothing. A value may begin with a minus sign or contain a space, since each value is
    // one whole word. The bookfile that follows nobook names a book but does not switch the book
    // on again.
    read({"depth", "30", "epsilon", "-20", "qdepth", "3", "whisper", "showthink", "nobook", "draw", "debug", "stats",
          "loggames", "my games.pgn", "bookfile", "other.kvb"});
    EXPECT_EQ(printed,
              "Epsilon set to -20\nQuiescence depth set to 3\nWhisper Enabled\nBook mode disabled\n"
              "DRAW mode ON\nDEBUG mode ON\nGame logging on. Dump file is my games.pgn\n");
    EXPECT_EQ(searchDepth, 30);
    EXPECT_EQ(epsilon, -20);
    EXPECT_EQ(qdepth, 3);
    EXPECT_EQ(whisperMode, 1);
    EXPECT_EQ(showThinking, 1);
    EXPECT_EQ(bookEnabled, 0);
    EXPECT_EQ(bookInUse, 0);
    EXPECT_EQ(debugMode, 1);
    EXPECT_EQ(statsMode, 1);
    EXPECT_EQ(logGames, 1);
    EXPECT_STREQ(gameLogFile, "my games.pgn");
    EXPECT_STREQ(bookFile, "other.kvb");
}

// Values below 1 become 1 and values above the limit become SEARCH_THREADS_MAX, both without a
// message. 64 must come through unchanged, so the limit cannot be set below it.
TEST_F(StartupOptions, ThreadsAreBroughtWithinRange) {
    const struct {
        const char* value;
        int threads;
    } cases[] = {{"2", 2}, {"0", 1}, {"-3", 1}, {"999999", SEARCH_THREADS_MAX}, {"64", 64}};
    for (const auto& c : cases) {
        read({"threads", c.value});
        EXPECT_EQ(searchThreads, c.threads) << c.value;
        EXPECT_EQ(printed, "") << c.value;
    }
}

TEST_F(StartupOptions, EloSetsALevelOfTheStrongEngine) {
    // A level is the strong engine's, brought into the scale; 0 or less
    // is full strength and leaves the engine as chosen.
    const struct {
        const char* value;
        int elo, strong;
    } cases[] = {{"1200", 1200, 1}, {"100", 500, 1}, {"99999", 2900, 1}, {"0", 0, 0}, {"-7", 0, 0}};
    for (const auto& c : cases) {
        // Cleared each round, so a 1 can come only from this round's word. playingElo is
        // deliberately carried over: after 2900, the value 0 has to bring it back to 0.
        strongEngine = 0;
        read({"elo", c.value});
        EXPECT_EQ(playingElo, c.elo) << c.value;
        EXPECT_EQ(strongEngine, c.strong) << c.value;
        EXPECT_EQ(printed, "") << c.value;
    }
}

TEST_F(StartupOptions, EpsilonIsClamped) {
    // The first value just fits a 32-bit int; the negative one below does not, and must still end
    // at the lower limit instead of wrapping round to some other number.
    read({"epsilon", "2147483647"});
    EXPECT_EQ(epsilon, EPSILON_LIMIT);
    read({"epsilon", "-99999999999"});
    EXPECT_EQ(epsilon, -EPSILON_LIMIT);
}

TEST_F(StartupOptions, BatchRequestsShareTheirNames) {
    // fenfile and fentest write the same name field, as do readpgn and buildpgn, but each option
    // sets its own flag. So the second name replaces the first while both requests stay on. The 12
    // is buildpgn's ply count, which it cannot do without: a name alone is an error.
    read({"fenfile", "start.fen", "fentest", "suite.fen", "readpgn", "a.pgn", "buildpgn", "b.pgn", "12"});
    EXPECT_STREQ(batch.fenFile, "suite.fen");  // the later option wins
    EXPECT_EQ(batch.fenStart, 1);
    EXPECT_EQ(fenTestMode, 1);
    EXPECT_STREQ(batch.pgnFile, "b.pgn");
    EXPECT_EQ(batch.pgnDisplay, 1);
    EXPECT_EQ(batch.bookBuild, 1);
    EXPECT_EQ(batch.bookBuildPlies, 12);
    EXPECT_EQ(printed, "");
}

TEST_F(StartupOptions, ReviewWordsAndTheirBudget) {
    read({"review", "in.pgn", "out.pgn"});
    EXPECT_EQ(batch.review, 1);
    EXPECT_STREQ(batch.reviewIn, "in.pgn");
    EXPECT_STREQ(batch.reviewOut, "out.pgn");
    // -1 means that no reviewnodes was given. It has to differ from a given 0, which is raised to
    // 1 below.
    EXPECT_EQ(batch.reviewNodes, -1);  // the default budget
    EXPECT_EQ(batch.reviewTimeMs, 0);
    EXPECT_STREQ(batch.plotDir, "");
    // The last reviewnodes has no value after it and is ignored, so the 1 made from the earlier 0
    // stands.
    read({"reviewnodes", "0", "reviewtime", "-5", "plot", "graphs", "review", "a.pgn", "b.pgn", "reviewnodes"});
    EXPECT_EQ(batch.reviewNodes, 1);  // brought up to one node, one millisecond
    EXPECT_EQ(batch.reviewTimeMs, 1);
    EXPECT_STREQ(batch.plotDir, "graphs");
    read({"reviewnodes", "2500", "reviewtime", "400"});
    EXPECT_EQ(batch.reviewNodes, 2500);
    EXPECT_EQ(batch.reviewTimeMs, 400);
    // The review asked for by the previous call is gone: each readOptions starts from an empty
    // batch, and these words set a budget without asking for a review.
    EXPECT_EQ(batch.review, 0);
    EXPECT_EQ(printed, "");
}

TEST_F(StartupOptions, LongestNamesFit) {
    // The longest names accepted are 255 characters for the book and the game log, and 99 for the
    // batch files. One character more, 256 or 100, is refused in ErrorsExitWithStatusOne.
    std::string book(255, 'b'), fen(99, 'f');
    read({"bookfile", book, "loggames", book, "fenfile", fen, "readpgn", fen});
    EXPECT_EQ(std::string(bookFile), book);
    EXPECT_EQ(std::string(gameLogFile), book);
    EXPECT_EQ(std::string(batch.fenFile), fen);
    EXPECT_EQ(std::string(batch.pgnFile), fen);
}

TEST_F(StartupOptions, BenchTakesAnOptionalDepthAtTheEnd) {
    read({"nobook", "bench"});
    EXPECT_EQ(batch.bench, 1);
    // 0 stands for a bench without a depth of its own. A second number after the depth is an
    // error.
    EXPECT_EQ(batch.benchDepth, 0);
    read({"bench", "6"});
    EXPECT_EQ(batch.bench, 1);
    EXPECT_EQ(batch.benchDepth, 6);
}

TEST_F(StartupOptions, ErrorsExitWithStatusOne) {
    // Each of these ends the run; the words after the error are never read.
    const std::vector<std::vector<std::string>> lines = {
        {"depth", "0"},       {"depth", "31"},     {"depth", "5", "searchtime", "9"}, {"searchtime", "-1"},
        {"loggames"},         {"bookfile"},        {"buildpgn", "x.pgn"},             {"nosuchoption"},
        {"help", "depth", "5"}, {"bookfile", std::string(256, 'x')}, {"readpgn", std::string(100, 'x')},
        {"bench", "1", "2"},  {"review", "in.pgn"}, {"plot"}, {"review", std::string(100, 'x'), "out.pgn"},
    };
    for (const auto& words : lines) {
        SCOPED_TRACE(words[0]);
        // EXPECT_EXIT runs the statement in a child process, so neither the exit nor the changed
        // settings reach the later lines. The empty pattern matches any error output, so only the
        // exit status is checked here.
        EXPECT_EXIT(read(words), ::testing::ExitedWithCode(1), "");
    }
}

// stripNewlines edits the text in place, which is why the tests use arrays and not literals. Each
// line feed goes, wherever it stands, but a carriage return stays: four are taken out of the
// second text, leaving "abcd" and the return.
TEST(StartupHelpers, StripNewlinesAnywhere) {
    char a[] = "8/8/8/8/8/8/8/8 w - - 0 1\n";
    stripNewlines(a);
    EXPECT_STREQ(a, "8/8/8/8/8/8/8/8 w - - 0 1");
    char b[] = "\nab\n\ncd\r\n";
    stripNewlines(b);
    EXPECT_STREQ(b, "abcd\r");
    char c[] = "";
    stripNewlines(c);
    EXPECT_STREQ(c, "");
}

// The console log goes to the first free name console.0, console.1, ...
class ConsoleLogNaming : public ::testing::Test {
protected:
    // Each test works in an empty folder of its own, so the search for a free name begins at
    // console.0 and no earlier log gets in the way. oldDir is the way back.
    std::string oldDir, dir;
    std::string printed;
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldDir = cwd;
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable
        // array.
        char tmpl[] = "/tmp/korvel-log-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    // The log is closed and the old folder entered again before the deletion; otherwise the
    // process would be left standing in a folder that no longer exists.
    void TearDown() override {
        closeConsoleLog();
        EXPECT_EQ(chdir(oldDir.c_str()), 0);
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    // Captures only the message about the log, in the same way as StartupOptions::read. The log
    // itself is a real file in the test's folder.
    void open() {
        char* buf = nullptr;
        size_t len = 0;
        FILE* mem = open_memstream(&buf, &len);
        FILE* saved = outStream;
        outStream = mem;
        openConsoleLog();
        outStream = saved;
        fclose(mem);
        printed.assign(buf, len);
        free(buf);
    }
    // Opening with "w" also empties a file that is already there. A failed assertion leaves only
    // this helper, and the calling test goes on.
    static void touch(const std::string& name, const char* text = "") {
        FILE* f = fopen(name.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(text, f);
        fclose(f);
    }
    static bool exists(const std::string& name) { return access(name.c_str(), F_OK) == 0; }
    // -1 tells a missing file from an empty one, as 0 is a size the tests expect.
    static long size(const std::string& name) {
        struct stat st;
        return stat(name.c_str(), &st) == 0 ? (long)st.st_size : -1;
    }
};

TEST_F(ConsoleLogNaming, TakesTheFirstFreeName) {
    open();
    EXPECT_EQ(printed, "Console logging is Enabled\n");
    ASSERT_NE(consoleLogFile, nullptr);
    logCommandWord("e2e4");
    // Closed before the size is taken, so that no text still waiting in a buffer is missed.
    closeConsoleLog();
    EXPECT_EQ(size("console.0"), 9);  // "in: e2e4\n"
}

TEST_F(ConsoleLogNaming, SkipsExistingNames) {
    touch("console.0", "keep");
    touch("console.2");
    open();
    EXPECT_EQ(printed, "Console logging is Enabled\n");
    logCommandWord("new");
    closeConsoleLog();
    // The four bytes of "keep" are untouched. The log took the gap at 1 and wrote "in: new" and a
    // line feed, eight bytes, although console.2 already existed.
    EXPECT_EQ(size("console.0"), 4);
    EXPECT_EQ(size("console.1"), 8);
    EXPECT_EQ(size("console.2"), 0);
}

TEST_F(ConsoleLogNaming, ASecondLogconsoleStartsTheNextFile) {
    open();
    // Opened again with the first log still open: the next word must go to the new file alone,
    // leaving console.0 empty.
    open();
    EXPECT_TRUE(exists("console.0"));
    EXPECT_TRUE(exists("console.1"));
    logCommandWord("quit");
    closeConsoleLog();
    EXPECT_EQ(size("console.0"), 0);
    EXPECT_EQ(size("console.1"), 9);
}

TEST_F(ConsoleLogNaming, AllNamesTakenReusesTheLastOne) {
    // The suffix is a single character that runs through the character codes from '0' to '}', 78
    // names in all, with punctuation and letters after the digits.
    for (int c = '0'; c <= '}'; c++) touch(std::string("console.") + (char)c, "old text");
    open();
    EXPECT_EQ(printed, "Console logging is Enabled\n");
    closeConsoleLog();
    EXPECT_EQ(size("console.}"), 0);  // emptied
    // The name before the last keeps its eight bytes of "old text", so only the last one is
    // emptied, and the search never goes on to '~'.
    EXPECT_EQ(size("console.|"), 8);
    EXPECT_FALSE(exists("console.~"));
}

TEST_F(ConsoleLogNaming, UnopenableNameDisablesTheLog) {
    // Stops one short of '}', which is left for the folder made below.
    for (int c = '0'; c < '}'; c++) touch(std::string("console.") + (char)c);
    ASSERT_EQ(mkdir("console.}", 0755), 0);  // exists, and cannot be opened for writing
    open();
    EXPECT_EQ(printed, "Console logging is Disabled (Unable to open file)\n");
    EXPECT_EQ(consoleLogFile, nullptr);
    logCommandWord("ignored");  // the flag is off: nothing happens
}

}  // namespace

namespace {

// makebook writes the book named by the options read before it, and ends
// the run there.
TEST_F(ConsoleLogNaming, MakebookWritesTheOneRecordBook) {
    // Redirects outStream without putting it back, so it may be called only inside EXPECT_EXIT,
    // where the change dies with the child process.
    auto readWords = [](std::vector<std::string> words) {
        std::vector<char*> argv{(char*)"korvel"};
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        outStream = fopen("/dev/null", "w");
        readOptions((int)argv.size() - 1, argv.data());
    };
    // help would also exit with status 1, so the status alone does not show which word ended the
    // run. The file does: the child shares this working folder, and the book it wrote can be
    // examined here.
    EXPECT_EXIT(readWords({"bookfile", "x.kvb", "makebook", "help"}), ::testing::ExitedWithCode(1), "");
    ASSERT_EQ(size("x.kvb"), 40);
    FILE* f = fopen("x.kvb", "rb");
    ASSERT_NE(f, nullptr);
    int32_t record[10];
    ASSERT_EQ(fread(record, 4, 10, f), 10u);
    fclose(f);
    // Ten 32-bit integers in the machine's own byte order account for the 40 bytes.
    const int32_t expected[10] = {1, 4, 3, 4, 0, 0, 0, -1, -1, 0};
    for (int i = 0; i < 10; i++) EXPECT_EQ(record[i], expected[i]) << "field " << i;

    // Options act in the order read, so a bookfile after makebook comes too late and the book is
    // written under the default name.
    EXPECT_EXIT(readWords({"makebook", "bookfile", "y.kvb"}), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(size("openings.kvb"), 40);
    EXPECT_FALSE(exists("y.kvb"));
}

}  // namespace

namespace {

// The installed book is read only when the book would be the default one
// and the working folder has none; UCI mode prints nothing while the book
// is looked for. (The working folder is a fresh one, as for the console log.)
class InstalledBook : public ConsoleLogNaming {};

TEST_F(InstalledBook, TheWorkingFolderFirstThenTheInstalledBook) {
    const std::string installed = dir + "/share/openings.kvb";
    const struct {
        const char* what;
        std::vector<std::string> words;
        // The first two say which files exist. The third says whether installedBookFile holds the
        // installed path or is null; with null, an installed book must stay unused even though it
        // is there.
        bool bookHere, installedThere, programKnowsIt;
        std::string bookFile;  // "installed" for the installed path
        int enabled;
        std::string printed;
    } cases[] = {
        {"book here", {}, true, true, true, "openings.kvb", 1, "Korvel v1.7\n"},
        {"none here", {}, false, true, true, "installed", 1, "Korvel v1.7\n"},
        {"none installed", {}, false, false, true, "openings.kvb", 0,
         "Book mode disabled - file [openings.kvb] is not readable\nKorvel v1.7\n"},
        {"program not built for installing", {}, false, true, false, "openings.kvb", 0,
         "Book mode disabled - file [openings.kvb] is not readable\nKorvel v1.7\n"},
        {"bookfile given", {"bookfile", "mine.kvb"}, false, true, true, "mine.kvb", 0,
         "Book mode disabled - file [mine.kvb] is not readable\nKorvel v1.7\n"},
        {"nobook", {"nobook"}, false, true, true, "openings.kvb", 0, "Book mode disabled\nKorvel v1.7\n"},
        {"uci, none anywhere", {"uci"}, false, false, true, "openings.kvb", 0, ""},
        {"uci, none here", {"uci"}, false, true, true, "installed", 1, ""},
    };
    // touch creates files but no folders, so the folder has to exist before the loop.
    ASSERT_EQ(mkdir((dir + "/share").c_str(), 0755), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left behind, such as uci or nobook. Both books are removed
        // as well; for a file that is not there, remove merely fails.
        resetSettings();
        remove("openings.kvb");
        remove(installed.c_str());
        // Empty books: a file Korvel takes for a book of its own.
        if (c.bookHere) touch("openings.kvb");
        if (c.installedThere) touch(installed);
        installedBookFile = c.programKnowsIt ? installed.c_str() : nullptr;

        std::vector<std::string> words = c.words;
        std::vector<char*> argv{(char*)"korvel"};
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        char* buf = nullptr;
        size_t len = 0;
        FILE* mem = open_memstream(&buf, &len);
        FILE* saved = outStream;
        outStream = mem;
        readOptions((int)argv.size() - 1, argv.data());
        // Runs under the same capture as readOptions, because the expected text joins the message
        // about the book to the version line.
        prepareGame();
        outStream = saved;
        fclose(mem);
        printed.assign(buf, len);
        free(buf);

        // With nobook the name stays at the default: a book that is switched off is not replaced
        // by the installed one.
        EXPECT_EQ(std::string(bookFile), c.bookFile == "installed" ? installed : c.bookFile);
        EXPECT_EQ(bookEnabled, c.enabled);
        EXPECT_EQ(printed, c.printed);
    }
    resetSettings();
}

}  // namespace
