// The command loop's commands, run one word at a time with their arguments
// read from a memory stream and their output captured.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>

#include <unistd.h>

#include "base/input.h"
#include "base/output.h"
#include "base/settings.h"
#include "bitboard/bitboard.h"
#include "console/commands.h"
#include "console/diagnostics.h"
#include "console/engine.h"
#include "console/startup.h"
#include "eval/tables.h"
#include "movegen/movegen.h"
#include "notation/fen.h"
#include "position/makemove.h"
#include "position/movelist.h"
#include "position/position.h"
#include "strong/strong.h"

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
        protocolVersion = 0;
        usermovePrefix = 1;
        frontEndSentGo = 0;
        startFen[0] = 0;
    }

    std::string checksumText() { return std::string((const char*)pos.checksum.bytes, sizeof pos.checksum.bytes); }

    // Runs one command word with the given text waiting as its arguments;
    // returns what it printed.
    // With withTurn, the engine's turn follows when it is on move, as in
    // the loop.
    std::string run(const char* word, const char* args = "", bool withTurn = false) {
        if (input) fclose(input);
        inputText = args;
        input = inputText.empty() ? fopen("/dev/null", "r")
                                  : fmemopen((void*)inputText.data(), inputText.size(), "r");
        inStream = input;
        fflush(captured);
        size_t before = outSize;
        runWord(word);
        if (withTurn) engineTurnIfOnMove();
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
    // A front end's go makes the engine the side on move, names included.
    run("protover", "2\n");
    run("force");
    run("go");
    EXPECT_EQ(engineColour, WHITE);
    EXPECT_STREQ(gameRecord.whiteName, "Korvel v1.7");
    EXPECT_STREQ(gameRecord.blackName, "Ann");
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

// ---------------------------------------------------------------------------
// Front ends of protocol version 2

const char* const FEATURES =
    "feature done=0\n"
    "feature ping=1\n"
    "feature setboard=1\n"
    "feature usermove=1\n"
    "feature time=1\n"
    "feature draw=1\n"
    "feature sigint=0\n"
    "feature reuse=1\n"
    "feature analyze=1\n"
    "feature colors=0\n"
    "feature san=0\n"
    "feature variants=\"normal,fischerandom\"\n"
    "feature myname=\"Korvel v1.7\"\n"
    "feature memory=1\n"
    "feature smp=1\n"
    "feature egt=\"syzygy\"\n"
    "feature option=\"Strong search -check 0\"\n"
    "feature option=\"EvalFile -file built-in\"\n"
    "feature option=\"Use NNUE -check 1\"\n"
    "feature option=\"Elo -spin 0 0 2900\"\n"
    "feature done=1\n";

TEST_F(CommandLoop, WithoutProtoverFrontEndWordsAreMoves) {
    // A console user's words keep their meaning: these are no commands.
    for (const char* word : {"ping", "usermove", "setboard", "remove", "st", "accepted", "option", "variant", "playother"})
        EXPECT_EQ(run(word, "1\n"), std::string("Illegal move (") + word + ") [no matching move]\n");
    run("go");
    EXPECT_EQ(engineColour, NEITHER);  // go does nothing of its own at the console
    EXPECT_EQ(frontEndSentGo, 0);
    EXPECT_EQ(run("e2e4"), "");
    EXPECT_EQ(gameHistory.count, 1);
}

// A front end that says xboard but never protover (GNOME Chess): the
// front-end commands work, its moves still come as bare words, and go makes
// the engine play the side on move.
TEST_F(CommandLoop, AfterXboardFrontEndWordsAreCommandsAndMovesStayBare) {
    run("xboard");
    struct Case {
        const char* word;
        const char* args;
        const char* reply;
    } cases[] = {
        {"random", "", ""},
        {"hard", "", ""},
        {"easy", "", ""},
        {"sd", "2\n", ""},
        {"computer", "", ""},
        {"accepted", "usermove\n", ""},
        {"ping", "9\n", "pong 9\n"},
        // "move now": never a search running while Korvel reads, so quiet.
        {"?", "", ""},
        // A draw offer is declined as at the console.
        {"draw", "", "tellics say Sorry,... I don't yet know how to consider draw requests!\n"},
        // Known to the protocol but not carried out: refused with the rest
        // of the line, never taken for a move.
        {"edit", " e2e4\n", "Error (unknown command): edit\n"},
        {"exclude", " e2e4\n", "Error (unknown command): exclude\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.word, c.args), c.reply) << c.word;
    EXPECT_EQ(gameHistory.count, 0);
    run("st", "2\n");
    EXPECT_EQ(searchTime, 1900);

    // GNOME Chess's turn for the engine: force, the user's move, go.
    run("force");
    EXPECT_EQ(run("e2e4"), "");
    EXPECT_EQ(gameHistory.count, 1);
    EXPECT_EQ(frontEndSentGo, 0);
    run("go");
    EXPECT_EQ(engineColour, BLACK);
    EXPECT_EQ(frontEndSentGo, 1);
    // Undo as it sends it: force, undo, twice.
    run("force");
    run("undo");
    EXPECT_EQ(engineColour, NEITHER);
    EXPECT_EQ(gameHistory.count, 0);
    run("go");
    EXPECT_EQ(engineColour, WHITE);
    EXPECT_EQ(run("nonsense"), "Illegal move (nonsense) [no matching move]\n");
}

// Whole exchanges of front ends, the engine's turn taken after every word
// as the loop takes it: the engine plays the side it was given and only
// that side. Front ends of the older protocol name the engine's colour
// with white or black just before go, and before the clocks name the
// other colour ("black, time, otim, white, go" to play White); GNOME Chess
// and version-2 front ends use force and go; playother hands the engine
// the side not on move. Each runs with either engine.
struct Exchange {
    const char* name;
    const char* words;  // "word" or "word=argument", blank-separated
    int engineSide;     // at the end
    int engineMoves;    // lines with the engine's move
    int plies;          // in the game at the end
};

const Exchange EXCHANGES[] = {
    {"older protocol, engine White",
     "xboard new force computer black time=100 otim=100 white go time=90 otim=90 e7e5", WHITE, 2, 3},
    {"older protocol, engine Black",
     "xboard new force computer time=100 otim=100 d2d4 black go time=90 otim=90 c2c4", BLACK, 2, 4},
    {"older protocol, Black chosen from the menu on move",
     "xboard new force e2e4 white time=100 otim=100 black go g1f3", BLACK, 2, 4},
    {"older protocol, engine White without force first", "xboard new black time=100 otim=100 white go g8f6",
     WHITE, 2, 3},
    {"the answer is spent by one go: a second go plays the side on move", "xboard new force white go go", BLACK, 2,
     2},
    {"the answer does not outlive other words", "xboard new force white force go", BLACK, 2, 2},
    {"GNOME Chess: force, the user's move, go", "xboard force e2e4 go force d2d4 go", BLACK, 2, 4},
    {"version 2: go, then the opponent's moves", "xboard protover=2 new force go usermove=e7e5", WHITE, 2, 3},
    {"version 2: playother waits for the opponent's move",
     "xboard protover=2 new force usermove=e2e4 usermove=e7e5 playother usermove=g1f3", BLACK, 1, 4},
    {"version 2: playother after go keeps the engine's side", "xboard protover=2 new force go playother usermove=e7e5",
     WHITE, 2, 3},
    {"console: white plays White at once and go adds nothing", "searchtime=100 white go e7e5", WHITE, 2, 3},
    {"console: black on Black's move plays at once", "searchtime=100 force e2e4 black go", BLACK, 1, 2},
};

void PrintTo(const Exchange& e, std::ostream* os) { *os << e.name; }

class FrontEndExchange : public CommandLoop, public ::testing::WithParamInterface<std::tuple<Exchange, bool>> {};

TEST_P(FrontEndExchange, TheEnginePlaysOnlyTheSideItWasGiven) {
    const Exchange& e = std::get<0>(GetParam());
    SCOPED_TRACE(e.name);
    strong::initStrong();
    strongEngine = std::get<1>(GetParam());
    bookEnabled = bookInUse = 0;
    searchDepth = 2;
    strongDepthLimit = 2;
    std::string printed;
    const std::string words = e.words;
    for (size_t at = 0; at < words.size();) {
        size_t end = words.find(' ', at);
        if (end == std::string::npos) end = words.size();
        std::string word = words.substr(at, end - at), args;
        at = end + 1;
        const size_t eq = word.find('=');
        if (eq != std::string::npos) {
            args = word.substr(eq + 1) + "\n";
            word.resize(eq);
        }
        printed += run(word.c_str(), args.c_str(), true);
    }
    // "move e7e5", "1. ... e7e5", or at the console "1. Nf3" after the
    // search's backspaces.
    int engineMoves = 0;
    for (size_t at = 0; at < printed.size();) {
        const size_t end = printed.find('\n', at);
        std::string line = printed.substr(at, end - at);
        at = end == std::string::npos ? printed.size() : end + 1;
        line.erase(0, line.find_first_not_of('\b'));
        const bool numbered = !line.empty() && isdigit((unsigned char)line[0]) && line.find(". ") != std::string::npos;
        if (!line.compare(0, 5, "move ") || numbered) engineMoves++;
    }
    EXPECT_EQ(engineColour, e.engineSide);
    EXPECT_EQ(engineMoves, e.engineMoves) << printed;
    EXPECT_EQ(gameHistory.count, e.plies) << printed;
}

INSTANTIATE_TEST_SUITE_P(BothEngines, FrontEndExchange,
                         ::testing::Combine(::testing::ValuesIn(EXCHANGES), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<FrontEndExchange::ParamType>& info) {
                             return std::to_string(info.index / 2) + (std::get<1>(info.param) ? "_strong" : "_specified");
                         });

TEST_F(CommandLoop, HelpAndDrawKeepTheirConsoleMeaning) {
    const std::string help = run("help");
    EXPECT_NE(help.find("helpcoms"), std::string::npos);
    EXPECT_EQ(run("?"), help);
    EXPECT_EQ(run("draw"), "tellics say Sorry,... I don't yet know how to consider draw requests!\n");
    run("protover", "2\n");
    EXPECT_EQ(run("?"), "");
}

TEST_F(CommandLoop, ProtoverDeclaresTheFeatures) {
    EXPECT_EQ(run("protover", "2\n"), FEATURES);
    EXPECT_EQ(protocolVersion, 2);
    EXPECT_EQ(run("accepted", "usermove\n"), "");
    EXPECT_EQ(run("ping", "17\n"), "pong 17\n");
    EXPECT_EQ(run("ping", "abc\n"), "pong abc\n");
}

TEST_F(CommandLoop, VersionTwoMovesComeAsUsermove) {
    run("protover", "2\n");
    EXPECT_EQ(run("usermove", "e2e4\n"), "");
    EXPECT_EQ(run("usermove", "e7e6\n"), "");
    EXPECT_EQ(gameHistory.count, 2);
    EXPECT_EQ(run("usermove", "e4e6\n"), "Illegal move (e4e6) [no matching move]\n");
    // A word that is no command is refused as one, with the rest of its line.
    EXPECT_EQ(run("d2d4"), "Error (unknown command): d2d4\n");
    EXPECT_EQ(run("checksum", " new\nrest"), "Error (unknown command): checksum\n");
    EXPECT_EQ(gameHistory.count, 2);  // neither d2d4 nor new was carried out
    // A front end that rejects usermove sends bare moves.
    run("rejected", "usermove\n");
    EXPECT_EQ(run("d2d4"), "");
    EXPECT_EQ(gameHistory.count, 3);
}

TEST_F(CommandLoop, VersionTwoGoPlaysTheSideOnMove) {
    run("protover", "2\n");
    run("force");
    run("usermove", "e2e4\n");
    run("go");
    EXPECT_EQ(engineColour, BLACK);
    run("force");
    run("usermove", "e7e5\n");
    run("go");
    EXPECT_EQ(engineColour, WHITE);
}

// Analysis of a finished game searches nothing, so every answer is fixed:
// the words of analysis mode, and exit coming back to the loop in force
// mode with the rest of the input unread.
TEST_F(CommandLoop, AnalysisModeAnswersAndExitLeavesIt) {
    run("protover", "2\n");
    run("setboard", " 7k/6Q1/6K1/8/8/8/8/8 b - - 0 1\n");
    engineColour = BLACK;
    EXPECT_EQ(run("analyze", "\nping 3\n.\nanalyze\nusermove h8g8\nundo\nnopost\nexit\nping 4\n"),
              "pong 3\n"
              "stat01: 0 0 0 0 0\n"
              "Illegal move (h8g8) [no matching move]\n"
              "There are no moves to unmake!\n");
    EXPECT_EQ(showThinking, 0);
    EXPECT_EQ(engineColour, NEITHER);
    char word[8];
    ASSERT_TRUE(readWord(word, sizeof word));
    EXPECT_STREQ(word, "ping");
    // A move that mates ends the search: the status has nothing to count.
    run("setboard", " 6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1\n");
    const std::string text = run("analyze", "\nusermove d1d8\nsd 1\n.\nexit\n");
    EXPECT_NE(text.find("stat01: 0 0 0 0 0\n"), std::string::npos) << text;
    EXPECT_EQ(gameHistory.count, 1);
    EXPECT_EQ(strongDepthLimit, 1);
}

TEST_F(CommandLoop, RemoveTakesBackTwoPlies) {
    run("protover", "2\n");
    for (const char* m : {"e2e4", "e7e5", "g1f3"}) run("usermove", m);
    EXPECT_EQ(run("remove"), "");
    EXPECT_EQ(gameHistory.count, 1);
    EXPECT_EQ(pos.sideToMove, BLACK);
    EXPECT_EQ(pos.blackMoveCount, 20);  // refreshed as undo refreshes
    EXPECT_EQ(run("remove"), "There are no moves to unmake!\n");
    EXPECT_EQ(gameHistory.count, 0);
}

TEST_F(CommandLoop, SetboardStartsANewGameFromThePosition) {
    run("protover", "2\n");
    run("usermove", "e2e4\n");
    engineColour = BLACK;
    EXPECT_EQ(run("setboard", " 4k3/8/8/8/8/8/4P3/4K3 b - - 3 40\n"), "");
    EXPECT_STREQ(startFen, "4k3/8/8/8/8/8/4P3/4K3 b - - 3 40");
    EXPECT_EQ(pos.sideToMove, BLACK);
    EXPECT_EQ(pos.ply, 80);
    EXPECT_EQ(pos.blackMoveCount, 5);
    EXPECT_EQ(gameHistory.count, 0);
    EXPECT_EQ(checksumHistoryCount, 0);
    EXPECT_EQ(engineColour, NEITHER);  // waits for go, as after a FEN start
    EXPECT_EQ(bookInUse, 0);
    EXPECT_EQ(bookEnabled, 1);  // the book is out of this game only
    // Missing move counters are written out whole.
    EXPECT_EQ(run("setboard", " 4k3/8/8/8/8/8/4P3/4K3 w - -\n"), "");
    EXPECT_STREQ(startFen, "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
    run("usermove", "e2e4\n");
    // The book commands answer as with the book disabled.
    EXPECT_EQ(run("showbook"), "\t* You must have the book enabled to view it's contents\n\n");
    EXPECT_EQ(run("bk"), "\t* You must have the book enabled to view it's contents\n\n");
    EXPECT_EQ(run("updatebook"), "* You must have the book enabled to update it's contents\n");
    EXPECT_EQ(bookEnabled, 1);
    // new brings back the book and the initial position, and forgets the FEN.
    run("new");
    EXPECT_STREQ(startFen, "");
    EXPECT_EQ(bookInUse, 1);
    EXPECT_EQ(pos.whiteMoveCount, 20);
}

TEST_F(CommandLoop, SetboardRefusesWhatCannotBePlayed) {
    run("protover", "2\n");
    run("usermove", "e2e4\n");
    const std::string before = checksumText();
    struct Case {
        const char* fen;
        const char* reply;
    } cases[] = {
        {" 8/8/8/8/8/8/8/8 w - - 0 1\n",
         "Illegal FEN position, previous position kept: each side needs exactly one king\n"},
        {" 4k3/8/8/8/8/8/8/4K2P w - - 0 1\n",
         "Illegal FEN position, previous position kept: a pawn stands on the first or last rank\n"},
        {" 4k3/8/8/8/8/8/8/R3K3 w - - 0 1\n", ""},  // accepted: undone below
        {" 4k3/4R3/8/8/8/8/8/4K3 w - - 0 1\n",
         "Illegal FEN position, previous position kept: the side not to move is in check\n"},
        {" 4k3/8/8/8/8/8/8/4K3 x - - 0 1\n", ""},
        {" 4k3/8/8/8/8/8/8/4K3\n", ""},
        {" 4k3/8/8/8/8/8/8/4K4 w - - 0 1\n", ""},
        {" 4k3/8/8/8/8/8/4K3 w - - 0 1\n", ""},
        {" 4k3/8/8/8/8/8/8/4X3 w - - 0 1\n", ""},
        {" 4k3/8/8/8/8/8/8/4K3 w KK - 0 1\n", ""},
        {" 4k3/8/8/8/8/8/8/4K3 w - e3 0 1\n", ""},
        {" 4k3/8/8/8/8/8/8/4K3 w - - x 1\n", ""},
        {"\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string reply = run("setboard", c.fen);
        if (std::string(c.fen) == " 4k3/8/8/8/8/8/8/R3K3 w - - 0 1\n") {
            EXPECT_EQ(reply, "");
            continue;
        }
        EXPECT_EQ(reply, std::string(c.reply) + "tellusererror Illegal position\n") << c.fen;
    }
    // Only the accepted position replaced the game.
    EXPECT_STREQ(startFen, "4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
    run("new");
    run("usermove", "e2e4\n");
    for (const Case& c : cases) {
        if (std::string(c.fen) == " 4k3/8/8/8/8/8/8/R3K3 w - - 0 1\n") continue;
        run("setboard", c.fen);
    }
    EXPECT_EQ(checksumText(), before);
    EXPECT_EQ(gameHistory.count, 1);
    EXPECT_STREQ(startFen, "");
}

TEST_F(CommandLoop, FrontEndCommandsThatChangeNothingAreQuiet) {
    run("protover", "2\n");
    const std::string before = checksumText();
    struct Case {
        const char* word;
        const char* args;
    } cases[] = {
        {"accepted", "ping\n"}, {"rejected", "draw\n"}, {"computer", ""},  {"easy", ""},
        {"ics", "-\n"},         {"sd", "12\n"},         {"nps", "5000\n"}, {"memory", "64\n"},
        {"cores", "2\n"},       {"pause", ""},          {"resume", ""},    {"variant", "normal\n"},
        {"option", " Hash=16 more words\n"}, {"hard", ""}, {"random", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.word, c.args), "") << c.word;
    EXPECT_EQ(checksumText(), before);
    EXPECT_EQ(gameHistory.count, 0);
    // Arguments are read with their commands and not taken for commands.
    EXPECT_EQ(run("option", " new e2e4\nusermove"), "");
    EXPECT_EQ(run("variant", "suicide\n"), "Error (variant not supported): suicide\n");
}

TEST_F(CommandLoop, TheEloOptionSetsTheLevel) {
    run("protover", "2\n");
    const struct {
        const char* args;
        int elo;
    } cases[] = {{" Elo=1500\n", 1500}, {" Elo=20\n", 500}, {" Elo=4000\n", 2900}, {" Elo=0\n", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(run("option", c.args), "") << c.args;
        EXPECT_EQ(playingElo, c.elo) << c.args;
    }
    // A level plays with the strong engine; back at 0 the choice stays.
    EXPECT_EQ(strongEngine, 1);
}

TEST_F(CommandLoop, CoresSetTheSearchThreadsWithinRange) {
    run("protover", "2\n");
    const struct {
        const char* args;
        int threads;
    } cases[] = {{"3\n", 3}, {"0\n", 1}, {"-4\n", 1}, {"100000\n", SEARCH_THREADS_MAX}, {"1\n", 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(run("cores", c.args), "") << c.args;
        EXPECT_EQ(searchThreads, c.threads) << c.args;
    }
}

TEST_F(CommandLoop, FrontEndTimeControls) {
    run("protover", "2\n");
    struct Case {
        const char* args;
        int moves, base, increment;
    } cases[] = {
        {"40 0:30 0", 40, 30000, 0},   {"40 5 0", 40, 300000, 0}, {"0 1 0.1", 0, 60000, 100},
        {"0 2:05 1.5", 0, 125000, 1500}, {"0 0:10 .25", 0, 10000, 250}, {"0 3x 2y", 0, 180000, 2000},
    };
    for (const Case& c : cases) {
        run("level", c.args);
        EXPECT_EQ(gameRecord.movesPerControl, c.moves) << c.args;
        EXPECT_EQ(gameRecord.baseTime, c.base) << c.args;
        EXPECT_EQ(gameRecord.increment, c.increment) << c.args;
        EXPECT_EQ(engineClock, c.base) << c.args;
    }
    // Seconds a move, with a twentieth kept back for sending the move.
    run("st", "5\n");
    EXPECT_EQ(searchTime, 4750);
    run("st", "0.5\n");
    EXPECT_EQ(searchTime, 475);
    run("st", "0\n");
    EXPECT_EQ(searchTime, 0);
}

// Whatever time and otim say, the engine gets a positive budget that its
// clock can pay.
TEST_F(CommandLoop, ClockBudgetsStayPositiveAndWithinTheClock) {
    run("protover", "2\n");
    for (const char* level : {"40 0:20 0", "0 0:10 0.1", "0 1 1", "1 0:05 0"}) {
        run("level", level);
        for (int centis : {100000, 6000, 1000, 300, 100, 40, 20, 10, 1, 0, -5, -1000}) {
            for (int ply : {1, 2, 79, 80, 81}) {
                pos.ply = ply;
                run("time", std::to_string(centis).c_str());
                run("otim", "100");
                const int budget = clockBudget();
                EXPECT_GT(budget, 0) << level << " time " << centis << " ply " << ply;
                if (centis >= 1) {
                    EXPECT_LT(budget, centis * 10) << level << " time " << centis << " ply " << ply;
                }
                // With every move the last of its control, even a short
                // clock lends the search half of itself.
                if (!strcmp(level, "1 0:05 0") && centis >= 1) {
                    EXPECT_GE(budget, centis * 10 / 2) << " time " << centis << " ply " << ply;
                }
            }
        }
    }
    pos.ply = 1;
}

// The log of a set-up game starts from its position; the next game, after
// new, from the initial one again.
TEST_F(CommandLoop, GameLogFollowsTheSetUpPositionUntilNew) {
    char logName[] = "/tmp/korvel_setboard_log_XXXXXX";
    int fd = mkstemp(logName);
    ASSERT_GE(fd, 0);
    close(fd);
    strcpy(gameLogFile, logName);
    run("protover", "2\n");
    run("setboard", " 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 30\n");
    run("usermove", "a1a8\n");
    run("savegame");
    run("new");
    run("usermove", "e2e4\n");
    run("savegame");
    FILE* f = fopen(logName, "r");
    ASSERT_NE(f, nullptr);
    std::string text;
    char buf[256];
    while (fgets(buf, sizeof buf, f)) text += buf;
    fclose(f);
    remove(logName);
    const size_t second = text.find("\n[Event", 1);
    ASSERT_NE(second, std::string::npos);
    const std::string first = text.substr(0, second), after = text.substr(second);
    EXPECT_NE(first.find("[SetUp \"1\"]\n[FEN \"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 30\"]\n"), std::string::npos) << first;
    EXPECT_NE(first.find("30. Ra8#"), std::string::npos) << first;
    EXPECT_EQ(after.find("[FEN"), std::string::npos) << after;
    EXPECT_NE(after.find("1. e4"), std::string::npos) << after;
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
