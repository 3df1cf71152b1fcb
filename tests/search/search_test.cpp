// The tree search, the root search and the fixed-depth search.
#include "search/search.h"

#include <unistd.h>

#include <cstring>
#include <random>
#include <vector>

#include "book/book.h"
#include "movegen/attack.h"
#include "search_fixture.h"

using namespace korvel;
using searchtest::SearchTest;

namespace {

using Search = SearchTest;

const char* const MATE_IN_ONE = "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1";             // Ra8#
const char* const MATE_IN_TWO = "r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1";  // Nf6+ gxf6 Bxf7#
const char* const FOOLS_MATE = "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3";

Move noMove() { return Move{-1, -1, -1, -1, 0, 0}; }

TEST_F(Search, DepthOneTakesEveryRootMoveOnce) {
    searchDepth = 1;
    fixedDepthSearch();
    EXPECT_EQ(nodeCount, 20);
    EXPECT_EQ(movesGenerated, 20);
    EXPECT_EQ(rootMoveCount, 20);
    EXPECT_EQ(text(), "\b\b\b\bA depth 1 search with ALPHA=-10001 BETA=10001 returned move [d4] with score 4\n");
    // The bounds go back to the full window; the line becomes the guide.
    EXPECT_EQ(abAlpha, -10001);
    EXPECT_EQ(abBeta, 10001);
    ASSERT_EQ(lastPV.count, 1);
    EXPECT_EQ(algebraic(lastPV.head->move), "d4");
}

TEST_F(Search, IllegalMovesAreCountedAsNodes) {
    // The pinned knight's eight moves are generated, made, found illegal.
    load("4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1");
    searchDepth = 1;
    fixedDepthSearch();
    EXPECT_EQ(rootMoveCount, 4);  // the king's moves only
    EXPECT_EQ(nodeCount, 4 + 6);  // king steps d1 d2 f1 f2 e2-blocked, and 6 knight jumps
}

TEST_F(Search, MateInOneIsFoundAtOnceAndScoredAsTheFirstPly) {
    load(MATE_IN_ONE);
    searchTime = 60000;
    analysisMode = 1;
    const Move best = rootSearch(gameHistory);
    EXPECT_EQ(algebraic(best), "Ra8#");
    const std::string s = text();
    EXPECT_NE(s.find("+mat01  1. Ra8#\n"), std::string::npos) << s;
    EXPECT_NE(s.find("Best move is [Ra8#]"), std::string::npos) << s;
    EXPECT_EQ(s.find("\b\b\b\b02  "), std::string::npos) << "a mate ends the iterations";
}

TEST_F(Search, MateInTwoIsFoundAtDepthThreeWithItsMatingFirstMove) {
    load(MATE_IN_TWO);
    searchTime = 60000;
    analysisMode = 1;
    const Move best = rootSearch(gameHistory);
    EXPECT_TRUE(movesEqual(best, Move{4, 3, 5, 5, 0, 0})) << algebraic(best);
    const std::string s = text();
    EXPECT_NE(s.find("+mat02  1. Nf6+ gxf6 2. Bxf7#"), std::string::npos) << s;
    EXPECT_NE(s.find("\b\b\b\b03  "), std::string::npos) << s;
    EXPECT_EQ(s.find("\b\b\b\b04  "), std::string::npos) << s;
    EXPECT_EQ(searchDepth, 4);  // the configured depth is back
}

TEST_F(Search, MatedRootScoresMinus10050AndAnalysisSaysTheGameIsOver) {
    load(FOOLS_MATE);
    searchDepth = 1;
    allocatePvTable(1);
    Move out = noMove();
    EXPECT_EQ(alphaBeta(1, WHITE, -SCORE_INF, SCORE_INF, out), -10050);
    EXPECT_EQ(out.fromRow, -1);
    releasePvTable();

    // With no time limit the root search must still come back.
    searchDepth = 4;
    analysisMode = 1;
    const Move best = rootSearch(gameHistory);
    EXPECT_EQ(best.fromRow, -1);
    EXPECT_NE(text().find("This game is finished. It cannot be searched further. (0 possible moves)\n"),
              std::string::npos);

    // The ab report names no move.
    searchDepth = 2;
    fixedDepthSearch();
    EXPECT_NE(text().find("returned move [none] with score 0\n"), std::string::npos);
}

TEST_F(Search, StalemateInTheTreeTakesTheDrawScoreOfTheStrengths) {
    struct Case {
        const char* fen;
        int rootSide;
        int expected;
    } cases[] = {
        // Black stalemated, White a queen up: unwelcome to both.
        {"k7/2Q5/1K6/8/8/8/8/8 b - - 0 1", WHITE, -5000},
        {"k7/2Q5/1K6/8/8/8/8/8 b - - 0 1", BLACK, -5000},
        // White more than ten points up: welcome to Black only.
        {"k7/2Q5/1K6/8/8/8/8/7R b - - 0 1", BLACK, 5000},
        {"k7/2Q5/1K6/8/8/8/8/7R b - - 0 1", WHITE, -5000},
    };
    for (const Case& c : cases) {
        load(c.fen);
        searchDepth = 3;  // a node two plies below the root
        allocatePvTable(3);
        Move out = noMove();
        EXPECT_EQ(alphaBeta(1, c.rootSide, -SCORE_INF, SCORE_INF, out), c.expected) << c.fen;
        releasePvTable();
    }
}

TEST_F(Search, RepetitionInsideTheTreeScoresMinus5000WithoutEvaluating) {
    // The initial position stands three times in the history after this.
    for (int i = 0; i < 3; i++) play({"g1f3", "g8f6", "f3g1", "f6g8"});
    ASSERT_EQ(countRepetitions(), 3);
    searchDepth = 4;
    allocatePvTable(4);
    Move out = noMove();
    const long long evals = evalCount;
    EXPECT_EQ(alphaBeta(2, WHITE, -SCORE_INF, SCORE_INF, out), -5000);
    EXPECT_EQ(evalCount, evals);
    EXPECT_EQ(nodeCount, 0);
    // At depth one there is no repetition test: the moves are searched.
    alphaBeta(1, WHITE, -SCORE_INF, SCORE_INF, out);
    EXPECT_EQ(nodeCount, 20);
    EXPECT_EQ(evalCount, evals + 20);
    releasePvTable();
}

TEST_F(Search, RepeatedRootStopsAfterTheFirstDepthInsteadOfHanging) {
    for (int i = 0; i < 3; i++) play({"g1f3", "g8f6", "f3g1", "f6g8"});
    searchTime = 0;  // nothing but the search itself can end it
    showThinking = 1;
    const Move best = rootSearch(gameHistory);
    EXPECT_GE(best.fromRow, 0);
    EXPECT_EQ(algebraic(best), "d4");  // the depth-one choice
    const std::string s = text();
    EXPECT_NE(s.find("\b\b\b\b02  "), std::string::npos) << s;
    EXPECT_EQ(s.find("\b\b\b\b03  "), std::string::npos) << s;
}

TEST_F(Search, RecaptureCostsTheCapturerItsTableValue) {
    load("4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1");
    const Move take = move("d1d5");
    ASSERT_EQ(take.piece, PAWN);
    makeMove(take);
    const int v = pieceSquareTable[BLACK][QUEEN][4][3];
    EXPECT_GT(v, 800);
    EXPECT_EQ(recaptureAdjust(WHITE, 10, take), 10 - v);
    EXPECT_EQ(recaptureAdjust(BLACK, 10, take), 10 + v);
    EXPECT_EQ(recaptureAdjust(WHITE, 8000, take), 8000);
    EXPECT_EQ(recaptureAdjust(WHITE, -8000, take), -8000);
    unmakeMove(take);

    // Nothing can take back on a5.
    load("4k3/8/8/p7/8/8/8/Q3K3 w - - 0 1");
    const Move safe = move("a1a5");
    makeMove(safe);
    EXPECT_EQ(recaptureAdjust(WHITE, 10, safe), 10);
    unmakeMove(safe);

    // A quiet move is never corrected.
    load("4k3/8/2p5/8/8/8/8/3QK3 w - - 0 1");
    const Move quiet = move("d1d5");
    makeMove(quiet);
    EXPECT_EQ(recaptureAdjust(WHITE, 10, quiet), 10);
    unmakeMove(quiet);
}

// The recapture test read literally: any piece of the side to move whose
// movement rules reach the destination, scanning the board.
int literalRecapture(int rootSide, int score, Move m) {
    if (score >= 8000 || score <= -8000 || m.piece == 0) return score;
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) {
            const Square& s = pos.board[r][c];
            if (s.piece == EMPTY || s.colour != pos.sideToMove) continue;
            if (!isPseudoLegal(Move{r, c, m.toRow, m.toCol, 0, 0})) continue;
            const int v = pieceSquareTable[pos.sideToMove][pos.board[m.toRow][m.toCol].piece][m.toRow][m.toCol];
            return rootSide == 1 - pos.sideToMove ? score - v : score + v;
        }
    return score;
}

TEST_F(Search, RecaptureTestAgreesWithTheBoardScanInPlayedOutGames) {
    const char* starts[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    };
    std::mt19937 random(12345);
    int compared = 0;
    for (const char* fen : starts) {
        for (int game = 0; game < 8; game++) {
            load(fen);
            std::vector<Move> played;
            for (int ply = 0; ply < 60; ply++) {
                MoveList list;
                generateMatrixMoves(list, 0);
                if (list.count == 0) break;
                std::vector<Move> moves;
                for (MoveNode* n = list.head; moves.size() < (size_t)list.count; n = n->next) moves.push_back(n->move);
                clearMoveList(list);
                for (const Move& m : moves) {
                    if (m.piece == 0) continue;
                    makeMove(m);
                    for (int side : {WHITE, BLACK}) {
                        EXPECT_EQ(recaptureAdjust(side, 17, m), literalRecapture(side, 17, m)) << fen;
                        compared++;
                    }
                    unmakeMove(m);
                }
                const Move m = moves[random() % moves.size()];
                makeMove(m);
                played.push_back(m);
            }
            while (!played.empty()) {
                unmakeMove(played.back());
                played.pop_back();
            }
        }
    }
    EXPECT_GT(compared, 500);
}

TEST_F(Search, CutOffAtTheRootKeepsTheCutMoveAndTheUnsearchedMoves) {
    // At depth one a3 scores 0, b3 1, d3 3 and d4 4 (the twelfth move): with
    // beta 4 the root cuts off at d4.
    searchDepth = 1;
    showThinking = 1;
    abAlpha = -SCORE_INF;
    abBeta = 4;
    fixedDepthSearch();
    const std::string s = text();
    EXPECT_NE(s.find("12/20      ++  1. d4 <H>\n"), std::string::npos) << s;
    ASSERT_EQ(rootMoveCache.count, 9);
    EXPECT_EQ(algebraic(rootMoveCache.head->move), "d4");

    // The next call at the root searches those nine moves and generates none.
    const long long generated = movesGenerated;
    nodeCount = 0;
    allocatePvTable(1);
    Move out = noMove();
    alphaBeta(1, WHITE, -SCORE_INF, SCORE_INF, out);
    releasePvTable();
    EXPECT_EQ(nodeCount, 9);
    EXPECT_EQ(movesGenerated, generated);
    EXPECT_EQ(rootMoveCache.count, 0);

    // A root search never starts from a cache left by another search.
    abBeta = 4;
    fixedDepthSearch();
    ASSERT_EQ(rootMoveCache.count, 9);
    text();
    searchTime = 200;
    rootSearch(gameHistory);
    EXPECT_NE(text().find("01  00:00:00.00           1  01/20   +0.00  1. a3\n"), std::string::npos);
}

TEST_F(Search, PreviousLineOrdersTheFirstBranchAndIsUsedUp) {
    searchDepth = 1;
    analysisMode = 1;
    appendMove(pvGuide, move("h2h3"));
    appendMove(pvGuide, Move{6, 0, 5, 0, 0, 0});
    fixedDepthSearch();
    const std::string s = text();
    // h3 is searched first, so it is the first line printed; a3 follows.
    EXPECT_EQ(s.substr(0, 4), "01  ");
    EXPECT_NE(s.find("01/20   -0.02  1. h3\n    00:00:00.00           2  02/20   +0.00  1. a3\n"),
              std::string::npos)
        << s;
    ASSERT_EQ(pvGuide.count, 1);  // replaced by the result's line
    EXPECT_EQ(algebraic(pvGuide.head->move), "d4");
}

TEST_F(Search, FixedDepthIsNotStoppedByAStaleClock) {
    searchTime = 1;
    searchStartMs = clockMs() - 100000;
    searchDepth = 3;
    fixedDepthSearch();
    EXPECT_EQ(abortSearch, 0);
    EXPECT_NE(text().find("returned move [d4] with score 4\n"), std::string::npos);
    EXPECT_EQ(searchTime, 1);
}

TEST_F(Search, TimedSearchReturnsALegalMoveAndRestoresTheDepth) {
    load("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    searchTime = 300;
    searchDepth = 7;
    statsMode = 1;
    whisperMode = 1;
    const int start = clockMs();
    const Move best = rootSearch(gameHistory);
    EXPECT_LT(clockMs() - start, 3000);
    EXPECT_EQ(searchDepth, 7);
    ASSERT_GE(best.fromRow, 0);
    EXPECT_TRUE(isPlayableMove(best));
    const std::string s = text();
    EXPECT_NE(s.find("------------- Search Stats ---------------\n"), std::string::npos);
    EXPECT_NE(s.find("tellics whisper Time: "), std::string::npos);
}

// ------------------------------------------------------------------ book

class BookSearch : public SearchTest {
protected:
    std::string dir;
    void SetUp() override {
        SearchTest::SetUp();
        char tmpl[] = "/tmp/korvel-search-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        snprintf(bookFile, sizeof bookFile, "%s/book.kvb", dir.c_str());
    }
    void TearDown() override {
        unlink(bookFile);
        rmdir(dir.c_str());
        SearchTest::TearDown();
    }
    void writeBook(const std::vector<std::vector<int>>& records) {
        FILE* f = fopen(bookFile, "wb");
        ASSERT_NE(f, nullptr);
        for (const auto& r : records)
            for (int v : r) {
                uint32_t u = (uint32_t)v;
                unsigned char b[4] = {(unsigned char)u, (unsigned char)(u >> 8), (unsigned char)(u >> 16),
                                      (unsigned char)(u >> 24)};
                fwrite(b, 1, 4, f);
            }
        fclose(f);
    }
};

TEST_F(BookSearch, PlaysABookReplyWithoutSearching) {
    // e4, then its sibling d4 (the newer record, listed first).
    writeBook({{1, 4, 3, 4, 0, 0, 0, 40, -1, 0}, {1, 3, 3, 3, 0, 0, 40, -1, -1, 0}});
    seedRandom(7);
    const int r = nextRandom();
    seedRandom(7);
    const int index = (int)((float)r * (1.0f / 32767) * 1.0f);
    const Move best = rootSearch(gameHistory);
    EXPECT_EQ(text(), "Book: Choosing " + std::to_string(index + 1) + "/2\n");
    EXPECT_EQ(algebraic(best), index == 0 ? "d4" : "e4");
    EXPECT_EQ(nodeCount, 0);
    EXPECT_EQ(bookInUse, 1);
}

TEST_F(BookSearch, RepliesThatAreNotLegalHereAreDropped) {
    // e2e5 and a capture field that lies: neither may be played as stored.
    writeBook({{1, 4, 4, 4, 0, 0, 0, 40, -1, 0}, {1, 3, 3, 3, 5, 0, 40, -1, -1, 0}});
    const Move best = rootSearch(gameHistory);
    EXPECT_EQ(text(), "Book: Choosing 1/1\n");
    EXPECT_TRUE(movesEqual(best, Move{1, 3, 3, 3, 0, 0}));  // the piece field refilled

    writeBook({{1, 4, 4, 4, 0, 0, 0, -1, -1, 0}});
    searchTime = 100;
    const Move searched = rootSearch(gameHistory);
    EXPECT_EQ(bookInUse, 0);  // the game has left the book
    EXPECT_GE(searched.fromRow, 0);
    EXPECT_GT(nodeCount, 0);
}

}  // namespace
