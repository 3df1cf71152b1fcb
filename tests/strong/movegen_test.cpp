// The strong engine's move generator against the published perft counts,
// its make/unmake against a key computed from scratch, and static exchange.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "strong/movegen.h"
#include "strong_fixture.h"
#include "../support/perft_cases.h"

using namespace korvel;
using namespace korvel::strong;
using namespace korvel::strong::testing;

namespace {

using korvel::testing::PerftCase;

unsigned long long leafLimit() { return getenv("KORVEL_SANITIZED") ? 300000ULL : 12000000ULL; }

TEST(StrongPerft, PublishedCounts) {
    int run = 0;
    for (const PerftCase& c : korvel::testing::publishedPerftCounts()) {
        if (c.count > leafLimit()) continue;
        Board b = boardFrom(c.fen);
        EXPECT_EQ(perft(b, c.depth), c.count) << c.fen << " depth " << c.depth;
        run++;
    }
    EXPECT_GT(run, 20);
}

TEST(StrongBoard, IncrementalKeyMatchesScratchKey) {
    for (const char* fen : {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                            "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
                            "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1"}) {
        Board b = boardFrom(fen);
        checkKeys(b, 3);
    }
}

TEST(StrongBoard, TranspositionsShareAKeyAndEnPassantOnlyCountsWhenPossible) {
    Board a = boardFrom("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    Board b = a;
    for (SMove m : {findMove(a, 6, 21, 0)}) makeMove(a, m);   // Nf3
    makeMove(a, findMove(a, 62, 45, 0));                      // Nf6
    makeMove(a, findMove(a, 1, 18, 0));                       // Nc3
    makeMove(b, findMove(b, 1, 18, 0));
    makeMove(b, findMove(b, 62, 45, 0));
    makeMove(b, findMove(b, 6, 21, 0));
    EXPECT_EQ(a.key, b.key);
    // e2e4 with no black pawn able to take: the same key as a FEN without
    // the en-passant square.
    Board c = boardFrom("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    makeMove(c, findMove(c, 12, 28, 0));
    Board d = boardFrom("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
    EXPECT_EQ(c.key, d.key);
    EXPECT_EQ(c.ep, -1);
}

struct SeeCase {
    const char* fen;
    int from, to;
    int value;
};

int sq(const char* name) { return (name[1] - '1') * 8 + (name[0] - 'a'); }

TEST(StrongSee, ExchangeValues) {
    const struct {
        const char* fen;
        const char* from;
        const char* to;
        int value;
    } cases[] = {
        // Pawn takes an undefended knight.
        {"4k3/8/8/3n4/4P3/8/8/4K3 w - - 0 1", "e4", "d5", 320},
        // Queen takes a pawn defended by a pawn: loses the queen for a pawn.
        {"4k3/8/2p5/3p4/8/8/3Q4/4K3 w - - 0 1", "d2", "d5", 100 - 950},
        // Rook takes a rook defended by a rook, backed by a rook behind it (x-ray).
        {"3r2k1/3r4/8/8/8/8/3R4/3RK3 w - - 0 1", "d2", "d7", 500},
        // The same, the defending king next to the square: it takes last.
        {"3rk3/3r4/8/8/8/8/3R4/3RK3 w - - 0 1", "d2", "d7", 0},
        // Knight takes a pawn defended once, the knight then lost: 100 - 320.
        {"4k3/4p3/3p4/8/4N3/8/8/4K3 w - - 0 1", "e4", "d6", 100 - 320},
        // A quiet move onto a square guarded by a pawn.
        {"4k3/8/2p5/8/3N4/8/8/4K3 w - - 0 1", "d4", "b5", -320},
    };
    for (const auto& c : cases) {
        Board b = boardFrom(c.fen);
        const SMove m = findMove(b, sq(c.from), sq(c.to), 0);
        ASSERT_NE(m, NO_MOVE) << c.fen;
        EXPECT_EQ(seeValue(b, m), c.value) << c.fen << " " << c.from << c.to;
        EXPECT_TRUE(seeAtLeast(b, m, c.value));
        EXPECT_FALSE(seeAtLeast(b, m, c.value + 1));
    }
}

}  // namespace
