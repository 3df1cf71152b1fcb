// Chess960 on the strong engine's board: perft counts of Stockfish 15.1's
// `go perft` with UCI_Chess960 on, the two FEN forms of the castling field,
// the keys made move by move, and standard chess left as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "position/position.h"
#include "strong/movegen.h"
#include "strong_fixture.h"

using namespace korvel;
using namespace korvel::strong;
using namespace korvel::strong::testing;

namespace {

Board board960(const std::string& fen) {
    initStrongForTests();
    Board b;
    EXPECT_TRUE(loadLeanFen(b, fen.c_str(), true)) << fen;
    return b;
}

struct Count {
    const char* fen;
    int depth;
    unsigned long long count;
};

// Counts from Stockfish 15.1 (go perft, UCI_Chess960 true).
const Count COUNTS[] = {
    // Positions later in games, Shredder-FEN and the same as X-FEN.
    {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", 3, 12189},
    {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w KQkq - 2 9", 4, 326672},
    {"2nnrbkr/p1qppppp/8/1ppb4/6PP/3PP3/PPP2P2/BQNNRBKR w HEhe - 1 9", 4, 667366},
    {"b1q1rrkb/pppppppp/3nn3/8/P7/1PPP4/4PPPP/BQNNRKRB w GE - 1 9", 4, 273318},
    {"qbbnnrkr/2pp2pp/p7/1p2pp2/8/P3PP2/1PPP1KPP/QBBNNR1R w hf - 0 9", 4, 382958},
    {"1nbbnrkr/p1p1ppp1/3p4/1p3P1p/3Pq2P/8/PPP1P1P1/QNBBNRKR w HFhf - 0 9", 3, 31058},
    // Start positions, both forms; the standard one read as Chess960.
    {"bnrbkrqn/pppppppp/8/8/8/8/PPPPPPPP/BNRBKRQN w FCfc - 0 1", 4, 163115},
    {"bnrbkrqn/pppppppp/8/8/8/8/PPPPPPPP/BNRBKRQN w KQkq - 0 1", 3, 7693},
    {"nrkbrnbq/pppppppp/8/8/8/8/PPPPPPPP/NRKBRNBQ w EBeb - 0 1", 4, 164594},
    {"rkrnnqbb/pppppppp/8/8/8/8/PPPPPPPP/RKRNNQBB w KQkq - 0 1", 4, 201143},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1", 4, 197281},
    // The king stays on g1 castling short (rook h1-f1), goes g1-c1 long.
    {"1r4kr/pppppppp/8/8/8/8/PPPPPPPP/1R4KR w HBhb - 0 1", 4, 317204},
    {"1r4kr/pppppppp/8/8/8/8/PPPPPPPP/1R4KR b KQkq - 0 1", 4, 317204},
    // The king lands on its rook's square (f1-g1, rook g1-f1).
    {"4rkr1/pppppppp/8/8/8/8/PPPPPPPP/4RKR1 w GEge - 0 1", 4, 272716},
    {"4rkr1/pppppppp/8/8/8/8/PPPPPPPP/4RKR1 b GEge - 0 1", 3, 12012},
    {"rk2r3/8/8/8/8/8/8/RK2R3 w EAea - 0 1", 4, 211156},
    {"r1k1r3/8/8/8/8/8/8/R1K1R3 b KQkq - 0 1", 4, 268704},
    // The rook stays on f1 while the king goes b1-g1.
    {"1k3r2/pp6/8/8/8/8/PP6/1K3R2 w Ff - 0 1", 4, 102429},
    // A knight between king and rook on one wing.
    {"1rk3r1/pppppppp/8/8/8/8/PPPPPPPP/1RK1N1R1 w GBgb - 0 1", 4, 300217},
    // Two rooks on one side: the inner one named by file (X-FEN G).
    {"1r2k1rr/pppppppp/8/8/8/8/PPPPPPPP/1R2K1RR w GQgq - 0 1", 4, 314964},
    // The rook b1 shields the king from the queen; castling would not.
    {"7k/8/8/8/8/8/8/qRK5 w B - 0 1", 4, 14656},
    // Rooks that can be taken on their start squares.
    {"2r1kr2/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 3, 12044},
    {"r3k2r/8/8/8/8/8/8/R3KR2 w Qq - 0 1", 4, 260583},
    {"r5kr/8/8/8/8/8/8/R5KR w HAha - 0 1", 4, 242097},
};

TEST(Strong960, PerftMatchesAnotherEngine) {
    const unsigned long long limit = getenv("KORVEL_SANITIZED") ? 30000ULL : 2000000ULL;
    int run = 0;
    for (const Count& c : COUNTS) {
        if (c.count > limit) continue;
        Board b = board960(c.fen);
        EXPECT_EQ(perft(b, c.depth), c.count) << c.fen << " depth " << c.depth;
        run++;
    }
    EXPECT_GE(run, 4);
}

// Keys and unmake (checkKeys) through Chess960 castling: onto the rook's
// square, with a king or a rook that stays, and rooks taken on their start
// squares.
TEST(Strong960, IncrementalKeyMatchesScratchKey) {
    for (const char* fen : {"4rkr1/8/8/8/8/8/8/4RKR1 w GEge - 0 1", "1r4kr/8/8/8/8/8/8/1R4KR w HBhb - 0 1",
                            "1k3r2/pp6/8/8/8/8/PP6/1K3R2 w Ff - 0 1", "r5kr/8/8/8/8/8/8/R5KR w HAha - 0 1"}) {
        Board b = board960(fen);
        checkKeys(b, 3);
    }
}

int square(const char* name) { return (name[1] - '1') * 8 + (name[0] - 'a'); }

TEST(Strong960, CastlingFieldsOfBothFormsAndTheXFenWritten) {
    const struct {
        const char* fen;
        const char* written;  // the castling field written back
        int rights;
        const char* rooks[4];  // of each right, "" none
    } cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1", "KQkq", 15, {"h1", "a1", "h8", "a8"}},
        {"bnrbkrqn/pppppppp/8/8/8/8/PPPPPPPP/BNRBKRQN w FCfc - 0 1", "KQkq", 15, {"f1", "c1", "f8", "c8"}},
        {"bnrbkrqn/pppppppp/8/8/8/8/PPPPPPPP/BNRBKRQN w KQkq - 0 1", "KQkq", 15, {"f1", "c1", "f8", "c8"}},
        // Two rooks on the king's side: the inner one needs its file.
        {"1r2k1rr/pppppppp/8/8/8/8/PPPPPPPP/1R2K1RR w GBgb - 0 1", "GQgq", 15, {"g1", "b1", "g8", "b8"}},
        {"1r2k1rr/pppppppp/8/8/8/8/PPPPPPPP/1R2K1RR w GQgq - 0 1", "GQgq", 15, {"g1", "b1", "g8", "b8"}},
        {"1r2k1rr/pppppppp/8/8/8/8/PPPPPPPP/1R2K1RR w Hh - 0 1", "Kk", 5, {"h1", "", "h8", ""}},
        // Letters that name no rook beside a king on its rank give nothing.
        {"1r2k1rr/pppppppp/8/8/8/8/PPPPPPPP/1R2K1RR w CDEFcdef - 0 1", "-", 0, {"", "", "", ""}},
        {"4k3/8/8/8/8/8/4K3/R6R w KQA - 0 1", "-", 0, {"", "", "", ""}},
        {"4k3/8/8/8/8/8/8/R3K2R w - - 0 1", "-", 0, {"", "", "", ""}},
    };
    for (const auto& c : cases) {
        Board b = board960(c.fen);
        EXPECT_EQ(b.castle, c.rights) << c.fen;
        for (int i = 0; i < 4; i++) {
            if (c.rooks[i][0]) {
                EXPECT_EQ(b.castleRook[i], square(c.rooks[i])) << c.fen << " right " << i;
            }
        }
        const std::string fen = leanFen(b);
        EXPECT_EQ(fen.substr(fen.find(' ', fen.find(' ') + 1) + 1, strlen(c.written)), c.written) << fen;
        // What is written reads back to the same board.
        Board again = board960(fen);
        EXPECT_EQ(again.key, b.key) << fen;
    }
}

TEST(Strong960, StandardKeysStayAndRightsAreKeyedByRookFile) {
    // The standard start read as Chess960: the same key as before.
    const char* start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    EXPECT_EQ(board960(start).key, boardFrom(start).key);
    // One placement, two rooks on the king's wing: the right of the inner
    // rook is another position than that of the outer one.
    const Board outer = board960("4k3/8/8/8/8/8/8/4K1RR w H - 0 1");
    const Board inner = board960("4k3/8/8/8/8/8/8/4K1RR w G - 0 1");
    const Board none = board960("4k3/8/8/8/8/8/8/4K1RR w - - 0 1");
    EXPECT_NE(outer.key, inner.key);
    EXPECT_NE(inner.key, none.key);
    EXPECT_NE(outer.key, none.key);
}

TEST(Strong960, CastlingIsWrittenAsTheKingTakingItsRook) {
    Board b = board960("4rkr1/pppppppp/8/8/8/8/PPPPPPPP/4RKR1 w GEge - 0 1");
    // f1g1: the king takes its rook g1, castling short; the king ends on g1
    // and the rook on f1.
    const SMove shortCastle = findWrittenMove(b, square("f1"), square("g1"), 0);
    ASSERT_NE(shortCastle, NO_MOVE);
    EXPECT_EQ(moveKind(shortCastle), CASTLE);
    EXPECT_EQ(writtenTo(b, shortCastle), square("g1"));
    const SMove longCastle = findWrittenMove(b, square("f1"), square("e1"), 0);
    ASSERT_NE(longCastle, NO_MOVE);
    EXPECT_EQ(moveTo(longCastle), square("c1"));
    // The king's own step to c1 is no move here.
    EXPECT_EQ(findWrittenMove(b, square("f1"), square("c1"), 0), NO_MOVE);
    ASSERT_TRUE(makeMove(b, shortCastle));
    EXPECT_EQ(b.piece[square("g1")], KING);
    EXPECT_EQ(b.piece[square("f1")], ROOK);
    EXPECT_EQ(b.piece[square("e1")], ROOK);
    EXPECT_EQ(b.castle, BLACK_SHORT | BLACK_LONG);
    unmakeMove(b);
    EXPECT_EQ(b.piece[square("f1")], KING);
    EXPECT_EQ(b.piece[square("g1")], ROOK);
    // On a standard board castling stays the king's two steps.
    Board s = boardFrom("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    const SMove standard = findWrittenMove(s, square("e1"), square("g1"), 0);
    ASSERT_NE(standard, NO_MOVE);
    EXPECT_EQ(moveKind(standard), CASTLE);
    EXPECT_EQ(findWrittenMove(s, square("e1"), square("h1"), 0), NO_MOVE);
}

}  // namespace
