// The review: the tolerant PGN reader, the move text, the judgement of a
// move from its scores, the written game and its reading back.
#include "review/review.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/output.h"
#include "bitboard/bitboard.h"
#include "strong/fen.h"
#include "strong/strong.h"

using namespace korvel;
using namespace korvel::review;

namespace {

// Fills the tables once per process, the bitboard tables before the engine. Tests that load a
// board directly call this first; those that go through readAll get it from there.
void initOnce() {
    static bool ready = false;
    if (!ready) {
        initBitboardTables();
        strong::initStrong();
        ready = true;
    }
}

// Reads games until readGame reports that none is left. The offset carries the reading place from
// call to call, and the same Game object is reused, so readGame has to replace all that an earlier
// game left in it.
std::vector<Game> readAll(const std::string& text) {
    initOnce();
    std::vector<Game> games;
    size_t at = 0;
    Game g;
    while (readGame(text, at, g)) games.push_back(g);
    return games;
}

// "moves lastSan result [bad:TEXT]" for each game, joined by " | ".
std::string summary(const std::vector<Game>& games) {
    std::string s;
    for (const Game& g : games) {
        if (!s.empty()) s += " | ";
        // One board serves all games; setUpStart loads it anew for each, and a start that cannot
        // be loaded gives "badstart".
        static strong::Board b;
        std::string last = "-";
        if (setUpStart(b, g)) {
            for (strong::SMove m : g.moves) {
                // The text is made before the move is played, because it depends on the position
                // the move starts from. After the loop, last holds the final move's text, or "-"
                // when the game has no moves.
                last = sanText(b, m);
                strong::makeMove(b, m);
            }
        } else {
            last = "badstart";
        }
        s += std::to_string(g.moves.size()) + " " + last + " " + g.result;
        if (!g.badText.empty()) s += " bad:" + g.badText;
    }
    return s;
}

struct ReadCase {
    const char* what;
    const char* text;
    // In the format of summary. For "4 Nc6 1-0" the reader found four half-moves, the last was
    // Nc6, and the result was 1-0.
    const char* expected;
};

// In the first case the comment ends at the first closing brace, so e5 counts, while the semicolon
// drops the 2. d4 behind it: e4, e5, Nf3, Nc6 make four. In the second, the bracket inside {x)}
// must not close the variation. After a result, loose text is passed over until a tag or a
// numbered move begins the next game. An unreadable move ends the move list, but reading goes on
// to the result.
const ReadCase READ_CASES[] = {
    {"brace and rest-of-line comments", "1. e4 {a {b} e5 ; 2. d4 is skipped\n2. Nf3 Nc6 1-0", "4 Nc6 1-0"},
    {"nested variations, a comment with a bracket inside",
     "1. e4 (1. d4 d5 (1... Nf6 2. c4 {x)} ) 2. c4) 1... e5 (1... c5 2. Nf3) 2. Nf3 *", "3 Nf3 *"},
    {"NAGs", "1. e4 $1 e5 $2 2. Nf3 $14 Nc6 $10 0-1", "4 Nc6 0-1"},
    {"clock comments", "[TimeControl \"180+2\"]\n\n1. e4 { [%clk 0:03:00] } 1... e5 { [%clk 0:02:59.5] [%emt 0:00:01] }"
     " 2. Nf3 {[%clk 0:03:01]} 1/2-1/2", "3 Nf3 1/2-1/2"},
    {"castling with zeros, promotions with and without =",
     "[FEN \"r3k2r/1P6/8/8/8/8/1p3P2/R3K2R w KQkq - 0 1\"]\n\n1. 0-0 0-0 2. bxa8Q Rxa8 3. Rfb1 bxa1=N 0-1",
     "6 bxa1=N 0-1"},
    {"move numbers glued on, marks on moves and alone",
     "1.e4! 1...e5? 2.Qh5 !? Nc6 3.Bc4 Nf6?? 4.Qxf7# 1-0", "7 Qxf7# 1-0"},
    {"a set-up start with Black to move", "[SetUp \"1\"]\n[FEN \"6k1/5ppp/8/8/3n4/8/5PPP/3R2K1 b - - 0 30\"]\n\n"
     "30... Nc2 31. Rd8# 1-0", "2 Rd8# 1-0"},
    {"missing result: the Result tag, else *",
     "[Event \"a\"]\n[Result \"0-1\"]\n\n1. e4 e5\n\n[Event \"b\"]\n\n1. d4", "2 e5 0-1 | 1 d4 *"},
    {"text between games and around them",
     "junk before\n[Event \"a\"]\n\n1. e4 e5 1-0\nsome junk text, version 3.5 of 12.10.2026\n\n[Event \"b\"]\n\n"
     "1. d4 *\ntrailing words 2. and numbers\n1.e4 c5 *",
     "2 e5 1-0 | 1 d4 * | 2 c5 *"},
    {"escape lines and Windows line ends", "%escaped line 1. d4\r\n[Event \"a\"]\r\n\r\n1. e4 e5\r\n2. Nf3 *\r\n",
     "3 Nf3 *"},
    {"a game of tags alone before another", "[Event \"a\"]\n[Result \"*\"]\n\n[Event \"b\"]\n\n1. e4 *",
     "0 - * | 1 e4 *"},
    {"an illegal move ends the moves, the result is still read", "1. e4 e5 2. Nf6 Nc6 3. Bb5 1-0",
     "2 e5 1-0 bad:Nf6"},
    {"an ambiguous move is not guessed",
     "[FEN \"4k3/8/8/8/8/8/8/1N2KN2 w - - 0 1\"]\n\n1. Nd2 *", "0 - * bad:Nd2"},
    {"a FEN that is no position", "[FEN \"this is no position\"]\n\n1. e4 *", "0 badstart *"},
    {"en passant written out, long algebraic, coordinates",
     "1. e2-e4 Ng8-f6 2. e5 d5 3. exd6e.p. e7e6 4. g1f3 *", "7 Nf3 *"},
};

TEST(ReviewReader, ReadsWhatOtherProgramsWrite) {
    for (const ReadCase& c : READ_CASES) EXPECT_EQ(summary(readAll(c.text)), c.expected) << c.what;
}

TEST(ReviewReader, TagsEscapesAndTheStartsPlyCount) {
    const std::vector<Game> games = readAll(
        "[Event \"a \\\"quoted\\\" b\"]\n[My_Tag_2 \"x\"]\n[Empty \"\"]\n[broken tag\n"
        "[FEN \"6k1/5ppp/8/8/8/8/5PPP/3R2K1 b - - 0 30\"]\n\n30... Kf8 *");
    ASSERT_EQ(games.size(), 1u);
    const Game& g = games[0];
    // Event, My_Tag_2, Empty and FEN remain; the tag without a closing bracket is dropped and does
    // not swallow the FEN line after it.
    ASSERT_EQ(g.tags.size(), 4u);
    EXPECT_EQ(g.tags[0].value, "a \"quoted\" b");
    EXPECT_EQ(tagValue(g, "My_Tag_2"), "x");
    EXPECT_EQ(tagValue(g, "Empty"), "");
    // Half-moves are counted from 0 at White's first move, so Black's 30th is (30 - 1) * 2 + 1 =
    // 59. The next one, 60, is White's move 31.
    EXPECT_EQ(g.firstPly, 59);
    EXPECT_EQ(moveNumber(g, 0), "30...");
    EXPECT_EQ(moveNumber(g, 1), "31.");
}

TEST(ReviewReader, KeepsCommentsByPlace) {
    const std::vector<Game> games =
        readAll("[Event \"x\"]\n{Intro} 1. e4 {[%clk 0:03:00]} ( 1. d4 {not kept} ) e5 {two\n   lines} {second} 2. Nf3 ; gone\n"
                "2... Nc6 3. Bb5 {after} 3... Qxx9 {after the damage} *");
    ASSERT_EQ(games.size(), 1u);
    // Entry 0 is the comment before the first move and entry i the one after the i-th half-move,
    // so five moves give six entries. Line breaks inside a comment become one space, and
    // neighbouring comments are joined. Comments in variations, after a semicolon or after an
    // unreadable move are left out.
    const std::vector<std::string> expected = {"Intro", "[%clk 0:03:00]", "two lines second", "", "", "after"};
    EXPECT_EQ(games[0].comments, expected);
}

// Binary mode keeps line ends as they are in the file. A file that cannot be opened gives an empty
// string and no error.
std::string fileText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The reviews the goldens keep, read back: every game with the moves and
// the result it had before its review.
TEST(ReviewReader, TheGoldenReviewsReadBackAsTheirGames) {
    const std::string golden = std::string(KORVEL_SOURCE_DIR) + "/tests/golden/";
    const struct {
        const char* input;
        const char* review;
    } pairs[] = {
        {"review_three_games.files/games.pgn", "review_three_games.written/reviewed.pgn"},
        {"review_other_program.files/other.pgn", "review_other_program.written/reviewed.pgn"},
        {"review_damaged_game.files/mixed.pgn", "review_damaged_game.written/reviewed.pgn"},
    };
    for (const auto& p : pairs) {
        const std::vector<Game> before = readAll(fileText(golden + p.input));
        const std::vector<Game> after = readAll(fileText(golden + p.review));
        ASSERT_EQ(before.size(), after.size()) << p.review;
        // Two empty lists would pass the size check and skip the loop, so at least one game is
        // demanded.
        ASSERT_FALSE(before.empty()) << p.input;
        for (size_t i = 0; i < before.size(); i++) {
            EXPECT_EQ(after[i].moves, before[i].moves) << p.review << " game " << i + 1;
            EXPECT_EQ(after[i].result, before[i].result) << p.review << " game " << i + 1;
            // Asked of the review only: the input may contain a move that cannot be read, but the
            // written game must not.
            EXPECT_EQ(after[i].badText, "") << p.review << " game " << i + 1;
        }
    }
}

// A move given by squares, and the text it must produce. A square is rank * 8 + file, both from 0,
// so f3 is 2 * 8 + 5 = 21. The promotion codes used are 5 for a queen and 2 for a knight, and
// castling is given by the king's own squares, such as 4 to 2.
struct SanCase {
    const char* fen;
    int from, to, promote;
    const char* san;
};

// Squares: a1 = 0, b1 = 1, ..., h8 = 63.
const SanCase SAN_CASES[] = {
    {strong::START_FEN, 6, 21, 0, "Nf3"},
    {"4k3/8/8/8/8/8/8/1N2KN2 w - - 0 1", 1, 11, 0, "Nbd2"},           // told apart by file
    {"4k3/8/8/8/R7/8/R7/4K3 w - - 0 1", 24, 16, 0, "R4a3"},            // by rank
    {"4k3/8/8/8/8/Q7/8/Q1Q1K3 w - - 0 1", 0, 9, 0, "Qa1b2"},           // by both
    {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", 48, 56, 5, "a8=Q+"},
    {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", 48, 56, 2, "a8=N"},
    {"r3k3/8/8/8/8/8/8/R3K2R w KQq - 0 1", 4, 2, 0, "O-O-O"},
    {"r3k3/8/8/8/8/8/8/R3K2R w KQq - 0 1", 4, 6, 0, "O-O"},
    {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", 36, 43, 0, "exd6"},
    {"6k1/5ppp/8/8/8/8/8/3RK3 w - - 0 1", 3, 59, 0, "Rd8#"},
    {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2", 28, 35, 0, "exd5"},
};

TEST(ReviewSan, WritesAndReadsBack) {
    initOnce();
    for (const SanCase& c : SAN_CASES) {
        strong::Board b;
        ASSERT_TRUE(strong::loadLeanFen(b, c.fen)) << c.fen;
        // Looks the move up in the loaded position, so a mistyped square in the table stops the
        // test here and not as a puzzling text mismatch.
        const strong::SMove m = strong::findMove(b, c.from, c.to, c.promote);
        ASSERT_NE(m, strong::NO_MOVE) << c.san;
        EXPECT_EQ(sanText(b, m), c.san);
        // The text has to lead back to the very same move, which fails if it fits two moves.
        EXPECT_EQ(readSan(b, c.san), m) << c.san;
    }
}

TEST(ReviewSan, ReadsVariantSpellings) {
    initOnce();
    struct Variant {
        const char* fen;
        const char* text;
        const char* san;  // "" when it names no single legal move
    };
    // Check and mate signs are not held against the position: "Rd8+" is accepted though the move
    // is mate, and "O-O+" though it gives no check. Texts without a single meaning yield nothing,
    // such as "Nd2" with two knights able to go there, or "a8" with no piece named.
    const Variant variants[] = {
        {"r3k3/8/8/8/8/8/8/R3K2R w KQq - 0 1", "0-0-0", "O-O-O"},
        {"r3k3/8/8/8/8/8/8/R3K2R w KQq - 0 1", "O-O+", "O-O"},
        {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a8Q", "a8=Q+"},
        {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8q", "a8=Q+"},
        {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8b", "a8=B"},
        {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a8", ""},  // a promotion must say to what
        {strong::START_FEN, "Ng1-f3", "Nf3"},
        {strong::START_FEN, "Pe4", "e4"},
        {strong::START_FEN, "e4!?", "e4"},
        {strong::START_FEN, "Nf6", ""},
        {strong::START_FEN, "Ke2", ""},
        {strong::START_FEN, "Qxx9", ""},
        {"4k3/8/8/8/8/8/8/1N2KN2 w - - 0 1", "Nd2", ""},
        {"6k1/5ppp/8/8/8/8/8/3RK3 w - - 0 1", "Rd8+", "Rd8#"},
    };
    for (const Variant& v : variants) {
        strong::Board b;
        ASSERT_TRUE(strong::loadLeanFen(b, v.fen));
        const strong::SMove m = readSan(b, v.text);
        // NO_MOVE is turned into an empty string first, so sanText is asked only about real moves.
        EXPECT_EQ(m == strong::NO_MOVE ? std::string() : sanText(b, m), v.san) << v.text;
    }
}

// Ordinary scores are hundredths of a pawn, and -5 must keep its sign although the whole part is
// 0. Mate scores are MATE less the distance in half-moves, shown in full moves rounded up: 5
// half-moves give #3, 4 give #2 and 1 gives #1. The minus sign marks a mate against White.
TEST(ReviewJudgement, EvaluationTexts) {
    const struct {
        int score;
        const char* text;
    } cases[] = {
        {34, "0.34"},   {-105, "-1.05"}, {0, "0.00"},  {-5, "-0.05"}, {1250, "12.50"},
        {strong::MATE - 5, "#3"}, {-(strong::MATE - 4), "#-2"}, {strong::MATE - 1, "#1"},
    };
    for (const auto& c : cases) EXPECT_EQ(evalText(c.score), c.text) << c.score;
}

TEST(ReviewJudgement, MarksFollowTheWinningChancesLost) {
    const int mateFor = strong::MATE - 3, matedIn = -(strong::MATE - 4);
    const struct {
        // Both scores are from White's view whoever moved, so a loss is best - after for White and
        // after - best for Black. From 0 to 150 costs Black 150, while the same change by White's
        // move is a gain and counts as 0.
        int best, after;  // White's view
        bool whiteMoved, playedBest;
        Mark mark;
        // Scores are held within 1000 either way before subtracting. A mate let go for 300 costs
        // 1000 - 300 = 700, and going from 2000 to -2000 costs 2000. The mark follows the winning
        // chances instead, so 200 lost at 900 is unmarked while 100 lost at 0 is an inaccuracy.
        int cpLoss;
    } cases[] = {
        {0, -50, true, false, NO_MARK, 50},      // 9.2 points
        {0, -100, true, false, INACCURACY, 100},  // 18.2
        {0, -150, true, false, MISTAKE, 150},    // 26.9
        {0, -250, true, false, BLUNDER, 250},    // 43.0
        {0, 150, false, false, MISTAKE, 150},    // Black's loss is White's gain
        {0, -150, false, false, NO_MARK, 0},     // and the other way round
        {0, -250, true, true, NO_MARK, 0},       // the engine's own move is never marked
        {mateFor, 300, true, false, BLUNDER, 700},  // a mate let go for three pawns
        {900, 700, true, false, NO_MARK, 200},   // winning either way: 7.1 points
        {900, 600, true, false, INACCURACY, 300},  // 12.8
        {2000, -2000, true, false, BLUNDER, 2000},  // the loss counts scores up to ten pawns
        {matedIn, matedIn, false, false, NO_MARK, 0},
    };
    for (const auto& c : cases) {
        // judgeMove reads best and after and writes mark and cpLoss into the same object, so both
        // scores must be set before the call.
        PlyReview p;
        p.best = c.best;
        p.after = c.after;
        judgeMove(p, c.whiteMoved, c.playedBest);
        EXPECT_EQ(p.mark, c.mark) << c.best << " -> " << c.after;
        EXPECT_EQ(p.cpLoss, c.cpLoss) << c.best << " -> " << c.after;
    }
    // Each limit belongs to the harsher mark: exactly 10 points is already an inaccuracy, 20 a
    // mistake and 30 a blunder.
    EXPECT_EQ(markFor(9.99), NO_MARK);
    EXPECT_EQ(markFor(10.0), INACCURACY);
    EXPECT_EQ(markFor(20.0), MISTAKE);
    EXPECT_EQ(markFor(30.0), BLUNDER);
    EXPECT_NEAR(winningChances(0), 0.0, 1e-9);
    EXPECT_NEAR(winningChances(-100), -winningChances(100), 1e-9);
    // A mate score counts as exactly 100, so the comparison needs no tolerance.
    EXPECT_EQ(winningChances(strong::MATE - 9), 100.0);
}

// A review made by hand: Black blunders at move 3 into mate. The game's
// own comments stay, without an earlier review's evaluations and summary.
TEST(ReviewWriter, MarksVariationsAndNumbersAfterThem) {
    const std::vector<Game> games = readAll(
        "[Event \"e\"]\n[White \"Ann\"]\n[Black \"Bob\"]\n[Result \"1-0\"]\n\n"
        "{Korvel review: an earlier one} {Old summary} 1. e4 {[%eval 0.17] [%clk 0:03:00]} e5 {[%eval 0.2]}\n"
        "2. Bc4 {[%eval -0.05]kept} Nc6 3. Qh5 Nf6 4. Qxf7# {Mate.} 1-0");
    ASSERT_EQ(games.size(), 1u);
    const Game& g = games[0];
    GameReview r;
    r.plies.resize(g.moves.size());
    // A flat score of 30 for each half-move, which the writer shows as 0.30. It differs from the
    // old evaluations in the input, so one of those slipping through would be seen.
    for (size_t i = 0; i < r.plies.size(); i++) r.plies[i].after = 30;
    strong::Board b;
    ASSERT_TRUE(setUpStart(b, g));
    // Plays e4, e5, Bc4, Nc6 and Qh5, which brings the board to the position before Nf6, the
    // half-move with index 5.
    for (int i = 0; i < 5; i++) strong::makeMove(b, g.moves[i]);
    PlyReview& blunder = r.plies[5];
    blunder.after = strong::MATE - 1;
    blunder.best = 40;
    blunder.bestMove = readSan(b, "g6");
    // Qf3 is White's answer to g6, so g6 must be on the board before the second move of the line
    // can be read.
    strong::makeMove(b, blunder.bestMove);
    blunder.bestLine = {blunder.bestMove, readSan(b, "Qf3")};
    blunder.mark = BLUNDER;
    // The mating move gets no evaluation; its own comment {Mate.} is all that follows it.
    r.plies[6].mated = true;
    // The totals are given by hand because writeGame prints them and does not count the marks.
    // Black's average is 1000 / 3, shown as 333; White's totals are left untouched and print as 0.
    r.black.blunders = 1;
    r.black.moves = 3;
    r.black.cpLoss = 1000;
    const std::string text = writeGame(g, r);
    // The earlier review's summary and evaluations are gone, while "Old summary", the clock and
    // "kept" survive in braces of their own. A black move is numbered again when a comment stands
    // before it, as in "1... e5". The variation shows best, 0.40, and the played move shows after,
    // #1.
    EXPECT_EQ(text,
              "[Event \"e\"]\n[White \"Ann\"]\n[Black \"Bob\"]\n[Result \"1-0\"]\n[Annotator \"Korvel review\"]\n\n"
              "{Korvel review: White 0 inaccuracies, 0 mistakes, 0 blunders, average centipawn\n"
              "loss 0; Black 0 inaccuracies, 0 mistakes, 1 blunder, average centipawn loss\n"
              "333} {Old summary} 1. e4 {[%eval 0.30]} {[%clk 0:03:00]} 1... e5 {[%eval 0.30]}\n"
              "2. Bc4 {[%eval 0.30]} {kept} 2... Nc6 {[%eval 0.30]} 3. Qh5 {[%eval 0.30]}\n"
              "3... Nf6?? {[%eval #1]} ( 3... g6 {[%eval 0.40]} 4. Qf3 ) 4. Qxf7# {Mate.} 1-0\n\n");
}

// The engine's review of a short game, written and read back: the same
// moves, the result, the tags and the annotator.
TEST(ReviewWriter, TheReviewReadsBackAsTheSameGame) {
    // The first game starts from the usual position and is unfinished; the second starts from a
    // FEN with Black to move, so numbering and side have to come from the start position.
    const std::vector<Game> games = readAll(
        "[Event \"x\"]\n[White \"W\"]\n[Black \"B\"]\n\n"
        "1. d4 d5 2. c4 dxc4 3. e4 b5 4. a4 c6 5. axb5 cxb5 6. Qf3 Nc6 7. Qxc6+ Bd7 8. Qd5 e6 *\n"
        "[Event \"y\"]\n[FEN \"6k1/5ppp/8/8/3n4/8/5PPP/3R2K1 b - - 0 30\"]\n\n30... Nc2 31. Rd8# 1-0");
    ASSERT_EQ(games.size(), 2u);
    Budget budget;
    // A small search keeps the test short. The checks below hold whichever moves and scores the
    // engine prefers.
    budget.nodes = 3000;
    budget.timeMs = 0;
    for (const Game& g : games) {
        const GameReview r = reviewGame(g, budget);
        ASSERT_EQ(r.plies.size(), g.moves.size());
        // Each half-move is counted for exactly one side.
        EXPECT_EQ(r.white.moves + r.black.moves, (int)g.moves.size());
        const std::string text = writeGame(g, r);
        // Steps through the text line by line. A line may have 79 characters at most, not counting
        // its line break.
        for (size_t start = 0, end; start < text.size(); start = end + 1) {
            end = text.find('\n', start);
            EXPECT_LE(end - start, 79u) << text.substr(start, end - start);
        }
        const std::vector<Game> back = readAll(text);
        ASSERT_EQ(back.size(), 1u) << text;
        // The engine's variations stand in the text as well, so equal moves also show that the
        // reader skips them.
        EXPECT_EQ(back[0].moves, g.moves) << text;
        EXPECT_EQ(back[0].result, g.result);
        EXPECT_EQ(back[0].badText, "");
        EXPECT_EQ(tagValue(back[0], "Annotator"), "Korvel review");
        EXPECT_EQ(tagValue(back[0], "Event"), tagValue(g, "Event"));
    }
}

}  // namespace

namespace {

// Runs draw with the error stream pointed at memory and returns what was written. The parameter is
// a plain function pointer, so the lambdas passed in cannot capture anything.
std::string progressText(void (*draw)(Progress&)) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* mem = open_memstream(&buf, &len);
    FILE* saved = errStream;
    errStream = mem;
    Progress p;
    draw(p);
    // The global stream is put back before the memory stream is closed, so it does not refer to a
    // closed file.
    errStream = saved;
    // open_memstream guarantees buf and len only after a flush or a close, so the string is built
    // after this. The buffer is then the caller's to free.
    fclose(mem);
    std::string text(buf, len);
    free(buf);
    return text;
}

TEST(ReviewProgress, DrawsOnlyWhereAskedAndWipesItsLine) {
    // Standard error is no terminal here: nothing unless forced.
    EXPECT_EQ(progressText([](Progress& p) {
                  progressStart(p, 2, 80);
                  progressShow(p, 1, 20);
                  progressEnd(p);
              }),
              "");
    const std::string shown = progressText([](Progress& p) {
        // The fourth argument forces drawing without a terminal. The 80 is a count of half-moves,
        // shown as 40 moves.
        progressStart(p, 2, 80, true);
        progressShow(p, 1, 0);
        progressShow(p, 2, 60);
        progressEnd(p);
    });
    EXPECT_NE(shown.find("\r[..............................] game 1/2, move 0/40"), std::string::npos) << shown;
    // 60 of 80 half-moves are move 30 of 40. The bar is 30 characters wide, and 60 * 30 / 80 =
    // 22.5 is cut to 22 filled ones.
    const size_t second = shown.find("\r[######################........] game 2/2, move 30/40, ");
    ASSERT_NE(second, std::string::npos) << shown;
    EXPECT_NE(shown.find(" left", second), std::string::npos) << shown;
    // The output ends with the wipe: a carriage return, 80 spaces and another carriage return,
    // which makes 82 characters and leaves the cursor at the start of an empty line.
    EXPECT_EQ(shown.substr(shown.size() - 82), "\r" + std::string(80, ' ') + "\r");
}

}  // namespace
