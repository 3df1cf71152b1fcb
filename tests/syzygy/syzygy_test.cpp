// The tablebase prober on a few small tables (tests/syzygy/data: KQvK,
// KRvK, KPvK with the minor pieces it promotes to, and KPvKP's WDL for en
// passant): results that can be checked by hand, a position and its
// mirror images alike, every position's value against its children's,
// the fifty-move count at the root, and damaged or truncated copies.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../strong/strong_fixture.h"
#include "position/position.h"
#include "syzygy/syzygy.h"
#include "tbcheck.h"

namespace korvel::syzygy {
namespace {

using namespace strong;
using strong::testing::boardFrom;

const std::string DATA = std::string(KORVEL_SOURCE_DIR) + "/tests/syzygy/data";
const bool SANITIZED = getenv("KORVEL_SANITIZED") != nullptr;

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The same position with the colours swapped (ranks reversed), the en
// passant square too.
std::string colourFlipped(const std::string& fen) {
    std::istringstream in(fen);
    std::string placement, side, castle, ep, half, full;
    in >> placement >> side >> castle >> ep >> half >> full;
    std::vector<std::string> ranks;
    std::stringstream ps(placement);
    for (std::string r; std::getline(ps, r, '/');) ranks.push_back(r);
    std::string out;
    for (int i = (int)ranks.size() - 1; i >= 0; i--) {
        for (char c : ranks[i]) out += isalpha((unsigned char)c) ? (char)(isupper((unsigned char)c) ? tolower(c) : toupper(c)) : c;
        if (i) out += '/';
    }
    if (ep != "-") ep[1] = (char)('1' + '8' - ep[1]);
    return out + (side == "w" ? " b " : " w ") + castle + " " + ep + " " + half + " " + full;
}

// The same position seen in a mirror between the d and e files.
std::string fileMirrored(const std::string& fen) {
    const size_t space = fen.find(' ');
    std::stringstream ps(fen.substr(0, space));
    std::string out;
    for (std::string r; std::getline(ps, r, '/');) {
        std::string squares;
        for (char c : r) squares += isdigit((unsigned char)c) ? std::string(c - '0', '.') : std::string(1, c);
        std::reverse(squares.begin(), squares.end());
        std::string packed;
        int empty = 0;
        for (char c : squares) {
            if (c == '.') {
                empty++;
                continue;
            }
            if (empty) packed += (char)('0' + empty), empty = 0;
            packed += c;
        }
        if (empty) packed += (char)('0' + empty);
        out += (out.empty() ? "" : "/") + packed;
    }
    std::istringstream in(fen.substr(space));
    std::string side, castle, ep, half, full;
    in >> side >> castle >> ep >> half >> full;
    if (ep != "-") ep[0] = (char)('a' + 'h' - ep[0]);
    return out + " " + side + " " + castle + " " + ep + " " + half + " " + full;
}

class Syzygy : public ::testing::Test {
protected:
    void SetUp() override {
        strong::testing::initStrongForTests();
        ASSERT_EQ(syzygyInit(DATA), 6);
        syzygyTakeProblems();
    }
    void TearDown() override { syzygyInit(""); }

    int wdl(const std::string& fen) {
        Board b = boardFrom(fen);
        bool ok = false;
        const int v = probeWdl(b, &ok);
        EXPECT_TRUE(ok) << fen;
        return v;
    }
    int dtz(const std::string& fen) {
        Board b = boardFrom(fen);
        bool ok = false;
        const int v = probeDtz(b, &ok);
        EXPECT_TRUE(ok) << fen;
        return v;
    }
    // A fresh folder holding the given files.
    std::string folderWith(const std::vector<std::pair<std::string, std::string>>& files) {
        char tmpl[] = "/tmp/korvel_syzygy_XXXXXX";
        EXPECT_NE(mkdtemp(tmpl), nullptr);
        folders.push_back(tmpl);
        for (auto& [name, bytes] : files) writeBytes(std::string(tmpl) + "/" + name, bytes);
        return tmpl;
    }
    ~Syzygy() override {
        for (const std::string& f : folders) {
            std::string cmd = "rm -rf '" + f + "'";
            if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << f;
        }
    }
    std::vector<std::string> folders;
};

TEST_F(Syzygy, FindsTheTablesAndReplacesThem) {
    EXPECT_EQ(syzygyMaxPieces(), 4);
    Board b = boardFrom("4k3/8/8/8/8/8/8/4KQ2 w - - 0 1");
    EXPECT_TRUE(syzygyProbeable(b));
    // Castling rights or too many men: not for the tables.
    EXPECT_FALSE(syzygyProbeable(boardFrom("4k3/8/8/8/8/8/8/4K2R w K - 0 1")));
    EXPECT_FALSE(syzygyProbeable(boardFrom("4k3/8/8/8/8/8/8/RN2K2R w - - 0 1")));

    EXPECT_EQ(syzygyInit(""), 0);
    EXPECT_EQ(syzygyMaxPieces(), 0);
    bool ok = true;
    EXPECT_EQ(probeWdl(b, &ok), 0);
    EXPECT_FALSE(ok);

    EXPECT_EQ(syzygyInit("/no/such/folder:" + DATA), 6);
    const std::vector<std::string> problems = syzygyTakeProblems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("/no/such/folder"), std::string::npos);
    EXPECT_EQ(probeWdl(b, &ok), 2);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(syzygyTakeProblems().empty());

    // Asked for, the folders read and unread are counted, not problems.
    SyzygyFolders seen;
    EXPECT_EQ(syzygyInit("/no/such/folder::" + DATA, &seen), 6);
    EXPECT_EQ(seen.read, 1);
    EXPECT_EQ(seen.unread, std::vector<std::string>{"/no/such/folder"});
    EXPECT_TRUE(syzygyTakeProblems().empty());
}

// Results anyone can check on a board.
TEST_F(Syzygy, KnownResults) {
    struct Case {
        const char* fen;
        int wdl, dtz;  // dtz 99: any value of the result's sign within the rule
        const char* why;
    } cases[] = {
        {"4k3/8/8/8/8/8/8/4KQ2 w - - 0 1", 2, 99, "queen against bare king"},
        {"4k3/8/8/8/8/8/8/3QK3 b - - 0 1", -2, 99, "the bare king to move"},
        {"8/8/8/8/8/2k5/2Q5/7K b - - 0 1", 0, 0, "the queen hangs"},
        {"k7/8/1Q6/8/8/8/8/7K b - - 0 1", 0, 0, "stalemate"},
        {"k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", -2, -1, "mated"},
        {"k7/8/1K6/8/8/8/8/7R w - - 0 1", 2, 1, "mate in one (Rh8)"},
        {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 2, 99, "rook against bare king"},
        {"8/8/8/8/8/8/1k6/R3K3 b - - 0 1", 0, 0, "the rook hangs"},
        {"4k3/4P3/4K3/8/8/8/8/8 b - - 0 1", 0, 0, "stalemate behind the pawn"},
        {"7k/8/8/8/8/8/P7/K7 w - - 0 1", 2, 1, "the pawn outruns the king: a2-a4 at once"},
        {"8/8/8/8/8/8/P7/K6k b - - 0 1", -2, 99, "the pawn outruns the king, black to move"},
        {"8/8/8/8/8/k7/P7/K7 w - - 0 1", 0, 0, "the king blocks the rook pawn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + ": " + c.why);
        EXPECT_EQ(wdl(c.fen), c.wdl);
        const int d = dtz(c.fen);
        if (c.dtz == 99) {
            EXPECT_TRUE(c.wdl > 0 ? d >= 1 && d <= 100 : d <= -1 && d >= -100) << d;
        } else {
            EXPECT_EQ(d, c.dtz);
        }
    }
}

// A pawn that has just moved two squares may be taken en passant: the
// tables know nothing of it, the prober tries the capture.
TEST_F(Syzygy, EnPassant) {
    // cxb6 and the new pawn runs home; without it Black's b-pawn wins
    // (c6 Ke6 c7 Kd7, and the b-pawn runs).
    EXPECT_EQ(wdl("8/6K1/8/1pP2k2/8/8/8/8 w - b6 0 1"), 2);
    EXPECT_EQ(wdl("8/6K1/8/1pP2k2/8/8/8/8 w - - 0 1"), -2);
    // bxc6 Kb8 and the pawn falls: a draw, where the position without the
    // right is lost.
    EXPECT_EQ(wdl("k7/8/8/1Pp5/8/8/8/7K w - c6 0 1"), 0);
    EXPECT_EQ(wdl("k7/8/8/1Pp5/8/8/8/7K w - - 0 1"), -2);
}

TEST_F(Syzygy, MirrorImagesAgree) {
    Board* b = new Board;
    uint64_t seed = 11;
    const int perTable = SANITIZED ? 20 : 100;
    for (const char* material : {"KQvK", "KRvK", "KPvK", "KPvKP"}) {
        for (int i = 0; i < perTable; i++) {
            ASSERT_TRUE(tbcheck::randomPosition(material, seed, *b));
            const std::string fen = leanFen(*b);
            const int w = wdl(fen);
            const bool dtzToo = std::string(material) != "KPvKP";
            const int d = dtzToo ? dtz(fen) : 0;
            for (const std::string& twin : {colourFlipped(fen), fileMirrored(fen), colourFlipped(fileMirrored(fen))}) {
                SCOPED_TRACE(fen + " and " + twin);
                EXPECT_EQ(wdl(twin), w);
                if (dtzToo) {
                    EXPECT_EQ(dtz(twin), d);
                }
            }
        }
    }
    delete b;
}

// Every value against its children's: the best child's WDL, the DTZ one
// ply more than the best child's, the root ranking keeping the result
// (tools/syzygy checks thousands per table the same way).
TEST_F(Syzygy, ValuesAgreeWithTheChildren) {
    const int perTable = SANITIZED ? 30 : 200;
    for (const char* material : {"KQvK", "KRvK", "KPvK", "KBvK"}) {
        tbcheck::Counts c;
        tbcheck::checkMaterial(material, perTable, 3, true, c);
        EXPECT_EQ(c.positions, perTable) << material;
        EXPECT_EQ(c.failures, 0) << material << ": " << (c.problems.empty() ? "" : c.problems[0]);
        if (std::string(material) != "KBvK") {
            EXPECT_GT(c.byWdl[4] + c.byWdl[0], perTable / 4) << material;
        }
    }
    // KPvKP by WDL, en passant included, without promotions (their
    // tables are not here).
    tbcheck::Counts c;
    Board* b = new Board;
    uint64_t seed = 5;
    while (c.positions < perTable) {
        ASSERT_TRUE(tbcheck::randomPosition("KPvKP", seed, *b));
        if ((b->pieces[WHITE][PAWN] & 0x00ff000000000000ull) || (b->pieces[BLACK][PAWN] & 0xff00ull)) continue;
        tbcheck::checkPosition(*b, false, c);
    }
    delete b;
    EXPECT_EQ(c.failures, 0) << (c.problems.empty() ? "" : c.problems[0]);
}

std::vector<RootMove> rootMoves(Board& b) {
    std::vector<RootMove> moves;
    MoveArray list;
    generateAll(b, list);
    for (int i = 0; i < list.count; i++)
        if (makeMove(b, list.moves[i])) {
            unmakeMove(b);
            moves.push_back(RootMove{list.moves[i], 0, 0, 0});
        }
    return moves;
}

std::vector<RootMove> bestRanked(std::vector<RootMove>& moves) {
    int top = -RANK_WIN - 1;
    for (auto& m : moves) top = std::max(top, m.rank);
    std::vector<RootMove> best;
    for (auto& m : moves)
        if (m.rank == top) best.push_back(m);
    return best;
}

// Playing only best-ranked moves wins within the fifty-move rule: the
// winner, whichever of its best-ranked moves it takes (wins within the
// rule rank alike, so the search may pick a slower one), mates before the
// count runs out against any defence, a start with the count well spent
// included; and a draw's best-ranked moves keep the draw.
TEST_F(Syzygy, BestRankedMovesMateWithinTheFiftyMoveRule) {
    const char* fens[] = {
        "8/8/8/4k3/8/8/8/R3K3 w - - 0 1",     // KRvK from the middle
        "7k/8/8/8/8/8/1K6/2R5 b - - 0 1",     // the same with the loser to move
        "8/8/8/3k4/8/8/8/Q6K w - - 60 1",     // KQvK with 60 plies of the count spent
        "8/8/8/3k4/8/8/8/KB6 w - - 0 1",      // KBvK: a draw, and kept
    };
    for (const char* fen : fens) {
        Board b = boardFrom(fen);
        bool ok = false;
        const int startWdl = probeWdl(b, &ok);
        ASSERT_TRUE(ok) << fen;
        const bool winnerToMove = startWdl > 0;
        std::vector<RootMove> moves = rootMoves(b);
        ASSERT_TRUE(rankRootMoves(b, true, moves.data(), (int)moves.size()));
        if (startWdl == 0) {
            // A draw: the best-ranked moves keep it.
            for (const RootMove& m : bestRanked(moves)) EXPECT_EQ(m.wdl, 0) << fen;
            continue;
        }
        int plies = 0;
        bool mated = false;
        for (; plies <= 200 && !mated; plies++) {
            moves = rootMoves(b);
            if (moves.empty()) {
                mated = inCheck(b);
                break;
            }
            ASSERT_TRUE(rankRootMoves(b, true, moves.data(), (int)moves.size())) << fen;
            const std::vector<RootMove> best = bestRanked(moves);
            // The winner takes the last of its best moves, the loser the
            // first of its own: any choice among them must do.
            const bool winnerMoves = (plies % 2 == 0) == winnerToMove;
            const RootMove& chosen = winnerMoves ? best.back() : best.front();
            if (winnerMoves) {
                EXPECT_EQ(chosen.wdl, 2) << fen << " after " << plies << " plies";
            }
            ASSERT_TRUE(makeMove(b, chosen.move));
        }
        EXPECT_TRUE(mated) << fen << ": no mate in " << plies << " plies";
        EXPECT_LE(b.halfmove, 100) << fen;
    }
}

TEST_F(Syzygy, RootRankingWinsAndHolds) {
    // Won: every best-ranked move keeps the win.
    Board b = boardFrom("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
    std::vector<RootMove> moves = rootMoves(b);
    ASSERT_TRUE(rankRootMoves(b, true, moves.data(), (int)moves.size()));
    for (const RootMove& m : bestRanked(moves)) {
        EXPECT_EQ(m.wdl, 2);
        ASSERT_TRUE(makeMove(b, m.move));
        bool ok;
        EXPECT_EQ(probeWdl(b, &ok), -2);
        unmakeMove(b);
    }
    // Drawn: only taking the queen holds; everything else loses.
    b = boardFrom("8/8/8/8/8/2k5/2Q5/7K b - - 0 1");
    moves = rootMoves(b);
    ASSERT_TRUE(rankRootMoves(b, true, moves.data(), (int)moves.size()));
    std::vector<RootMove> best = bestRanked(moves);
    ASSERT_EQ(best.size(), 1u);
    EXPECT_EQ(best[0].move, makeSMove(18, 10));
    EXPECT_EQ(best[0].wdl, 0);
    for (const RootMove& m : moves)
        if (m.move != best[0].move) {
            EXPECT_EQ(m.wdl, -2);
        }
    // The WDL ranking says the same.
    ASSERT_EQ(rankRootMovesWdl(b, true, moves.data(), (int)moves.size()), (int)moves.size());
    best = bestRanked(moves);
    ASSERT_EQ(best.size(), 1u);
    EXPECT_EQ(best[0].move, makeSMove(18, 10));
}

// The fifty-move count at the root: a win too far from its zeroing move
// is only a draw under the rule, and at 99 only a zeroing move keeps it.
TEST_F(Syzygy, RootRankingCountsTheFiftyMoves) {
    const std::string base = "4k3/8/8/8/8/8/8/R3K3 w - - ";
    const int d = dtz(base + "0 1");
    ASSERT_GT(d, 10);
    ASSERT_LT(d, 90);
    for (int halfmove : {0, 99 - d, 102 - d, 99}) {
        SCOPED_TRACE(halfmove);
        Board b = boardFrom(base + std::to_string(halfmove) + " 1");
        std::vector<RootMove> moves = rootMoves(b);
        ASSERT_TRUE(rankRootMoves(b, true, moves.data(), (int)moves.size()));
        // The distances kept in moves may be one ply off: stay clear of the edge.
        const int best = bestRanked(moves)[0].wdl;
        if (halfmove + d <= 99) {
            EXPECT_EQ(best, 2);
        }
        if (halfmove + d >= 102) {
            EXPECT_NE(best, 2);
        }
        if (halfmove < 99) {
            EXPECT_GE(best, 1);
        }
        if (halfmove == 99) {
            EXPECT_EQ(best, 0);  // no zeroing move: every move reaches the hundredth ply
        }
        // Without the rule, a win is a win.
        ASSERT_TRUE(rankRootMoves(b, false, moves.data(), (int)moves.size()));
        if (halfmove < 99) {
            EXPECT_EQ(bestRanked(moves)[0].wdl, 2);
        }
    }
    // At 99 with a pawn to push: the push (a zeroing move) keeps the win.
    Board b = boardFrom("7k/8/8/8/8/8/P7/K7 w - - 99 1");
    std::vector<RootMove> moves = rootMoves(b);
    ASSERT_TRUE(rankRootMoves(b, true, moves.data(), (int)moves.size()));
    for (const RootMove& m : bestRanked(moves)) {
        EXPECT_EQ(b.piece[moveFrom(m.move)], PAWN);
        EXPECT_EQ(m.wdl, 2);
        EXPECT_EQ(m.dtz, 1);
    }
}

// A repetition since the last zeroing move: the quickest way to zeroing
// leads, not any win within the rule.
TEST_F(Syzygy, RootRankingAfterARepetition) {
    Board b = boardFrom("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
    for (SMove m : {makeSMove(4, 5), makeSMove(60, 59), makeSMove(5, 4), makeSMove(59, 60)}) ASSERT_TRUE(makeMove(b, m));
    std::vector<RootMove> moves = rootMoves(b);
    ASSERT_TRUE(rankRootMoves(b, true, moves.data(), (int)moves.size()));
    std::vector<RootMove> best = bestRanked(moves);
    int quickest = 1000;
    for (const RootMove& m : moves)
        if (m.dtz > 0) quickest = std::min(quickest, m.dtz);
    for (const RootMove& m : best) {
        EXPECT_EQ(m.dtz, quickest);
    }
}

TEST_F(Syzygy, ProbingLeavesTheBoardAsItWas) {
    Board b = boardFrom("8/6K1/8/1pP2k2/8/8/8/8 w - b6 12 40");
    const uint64_t key = b.key;
    const int keys = b.keyCount, ep = b.ep;
    bool ok;
    probeWdl(b, &ok);
    probeDtz(b, &ok);
    std::vector<RootMove> moves = rootMoves(b);
    rankRootMovesWdl(b, true, moves.data(), (int)moves.size());
    EXPECT_EQ(b.key, key);
    EXPECT_EQ(b.keyCount, keys);
    EXPECT_EQ(b.ep, ep);
    EXPECT_EQ(b.halfmove, 12);
}

// Without DTZ: probeDtz fails and says which table is missing; the WDL
// ranking still works.
TEST_F(Syzygy, MissingTables) {
    const std::string folder = folderWith({{"KQvK.rtbw", bytesOf(DATA + "/KQvK.rtbw")}});
    EXPECT_EQ(syzygyInit(folder), 1);
    Board b = boardFrom("4k3/8/8/8/8/8/8/4KQ2 w - - 0 1");
    bool ok;
    EXPECT_EQ(probeWdl(b, &ok), 2);
    EXPECT_TRUE(ok);
    probeDtz(b, &ok);
    EXPECT_FALSE(ok);
    std::vector<RootMove> moves = rootMoves(b);
    EXPECT_FALSE(rankRootMoves(b, true, moves.data(), (int)moves.size()));
    EXPECT_EQ(rankRootMovesWdl(b, true, moves.data(), (int)moves.size()), (int)moves.size());
    // A capture into a table that is not there.
    Board r = boardFrom("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
    probeWdl(r, &ok);
    EXPECT_FALSE(ok);
    const std::vector<std::string> problems = syzygyTakeProblems();
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_NE(problems[0].find("KQvK.rtbz"), std::string::npos) << problems[0];
    EXPECT_NE(problems[1].find("KRvK.rtbw"), std::string::npos) << problems[1];
}

// A pawn on the seventh with the tables of its queen but not of the
// under-promotions: those moves are unknown, the queen's win is still known,
// and so is the draw that a king move leaves.
TEST_F(Syzygy, RootRankingWithSomeTablesMissing) {
    const std::string folder =
        folderWith({{"KPvK.rtbw", bytesOf(DATA + "/KPvK.rtbw")}, {"KQvK.rtbw", bytesOf(DATA + "/KQvK.rtbw")}});
    ASSERT_EQ(syzygyInit(folder), 2);
    Board b = boardFrom("8/4P3/2k5/8/8/8/8/4K3 w - - 0 1");
    std::vector<RootMove> moves = rootMoves(b);
    EXPECT_FALSE(rankRootMoves(b, true, moves.data(), (int)moves.size()));
    EXPECT_EQ(rankRootMovesWdl(b, true, moves.data(), (int)moves.size()), (int)moves.size() - 3);
    for (const RootMove& m : moves) {
        const int promo = promoPiece(m.move);
        SCOPED_TRACE(m.move);
        if (promo == QUEEN) {
            EXPECT_EQ(m.wdl, 2);
        } else if (promo) {
            EXPECT_EQ(m.wdl, UNKNOWN_WDL);
            EXPECT_LT(m.rank, -RANK_WIN);
        } else {
            EXPECT_EQ(m.wdl, 0);  // the king steps away and the pawn falls
        }
    }
    const std::vector<RootMove> best = bestRanked(moves);
    ASSERT_EQ(best.size(), 1u);
    EXPECT_EQ(promoPiece(best[0].move), QUEEN);
    syzygyTakeProblems();
}

// Damaged and truncated copies are refused, reported once, and never
// answer; the sound tables beside them still do.
TEST_F(Syzygy, DamagedAndTruncatedTablesAreRefused) {
    const std::string wdlBytes = bytesOf(DATA + "/KRvK.rtbw");
    ASSERT_GT(wdlBytes.size(), 64u);
    std::string badMagic = wdlBytes;
    badMagic[0] ^= 0x55;
    std::string badMen = wdlBytes;
    badMen[6] = (char)0x55;  // the first man a queen, for either side to move: no queen in KRvK
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"magic", badMagic, "magic"},
        {"men", badMen, "men"},
        {"truncated", wdlBytes.substr(0, wdlBytes.size() - 1), "truncated"},
        {"cut short", wdlBytes.substr(0, 20), "truncated"},
        {"empty", "", "too short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = folderWith({{"KRvK.rtbw", c.bytes}, {"KQvK.rtbw", bytesOf(DATA + "/KQvK.rtbw")}});
        EXPECT_EQ(syzygyInit(folder), 2);
        for (int twice = 0; twice < 2; twice++) {
            Board b = boardFrom("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
            bool ok = true;
            EXPECT_EQ(probeWdl(b, &ok), 0);
            EXPECT_FALSE(ok);
            Board q = boardFrom("4k3/8/8/8/8/8/8/4KQ2 w - - 0 1");
            EXPECT_EQ(probeWdl(q, &ok), 2);
            EXPECT_TRUE(ok);
        }
        const std::vector<std::string> problems = syzygyTakeProblems();
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find("KRvK.rtbw"), std::string::npos) << problems[0];
        EXPECT_NE(problems[0].find(c.reason), std::string::npos) << problems[0];
    }
}

}  // namespace
}  // namespace korvel::syzygy
