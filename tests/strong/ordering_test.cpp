// The move ordering's view of the board: the squares the opponent attacks
// (which split the quiet moves' history) and the pieces the last move
// attacked; and the correction of the static evaluation kept beside it.
#include <gtest/gtest.h>

#include "strong/ordering.h"
#include "strong_fixture.h"

namespace korvel::strong {
namespace {

using testing::boardFrom;
using testing::mirrorFen;

// The threat map is every square the side not to move attacks: the same
// squares, one by one, as the attack test finds, for both colours to move
// (pawns take in opposite directions; the edge files must not wrap).
TEST(StrongOrdering, ThreatsAreTheSquaresTheOpponentAttacks) {
    const char* fens[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "P6p/8/8/8/8/8/8/k1K4P b - - 0 1",  // pawns on the a- and h-files
        "4k3/8/8/3q4/8/8/8/4K3 w - - 0 1",
    };
    for (const char* base : fens) {
        for (const std::string& fen : {std::string(base), mirrorFen(base)}) {
            const Board b = boardFrom(fen);
            const Bitboard threats = threatsAgainst(b);
            for (int s = 0; s < 64; s++) {
                // A square holding the attacker's own piece counts as
                // attacked when it is defended; the attack test agrees.
                EXPECT_EQ((threats >> s & 1) != 0, squareAttacked(b, s, b.side ^ 1)) << fen << " square " << s;
            }
        }
    }
}

// Towards the fifty-move rule the static evaluation shrinks to half at the
// count of 100, and a FEN's clock past that (legal to write, if not to
// reach) must never turn the sign round.
TEST(StrongOrdering, EvaluationShrinksTowardsTheFiftyMoveRule) {
    static OrderingTables tables;
    clearOrdering(tables);
    const struct {
        int clock, raw, expected;
    } cases[] = {{0, 300, 300}, {50, 300, 225}, {100, 300, 150}, {250, 300, 150}, {100, -300, -150}, {999, -80, -40}};
    for (const auto& c : cases) {
        const Board b = boardFrom("4k3/8/8/8/8/8/4P3/R3K3 w - - " + std::to_string(c.clock) + " 80");
        EXPECT_EQ(correctedEval(tables, b, c.raw), c.expected) << "clock " << c.clock;
    }
}

// What searches found moves the evaluation of that position towards the
// result, never by more than a bounded amount, and leaves other pawn
// structures with other men alone.
TEST(StrongOrdering, CorrectionLearnsTowardsTheSearchWithinABound) {
    static OrderingTables tables;
    clearOrdering(tables);
    const std::string fen = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 9";
    const Board b = boardFrom(fen), mirror = boardFrom(mirrorFen(fen));
    const Board other = boardFrom("4k3/pp6/8/8/8/8/6PP/4K2R w - - 0 1");
    updateCorrection(tables, b, 10, 140, 100);
    const int once = correctedEval(tables, b, 100);
    EXPECT_GT(once, 100);
    EXPECT_LT(once, 140);
    for (int i = 0; i < 200; i++) updateCorrection(tables, b, 20, 2000, 100);
    EXPECT_GT(correctedEval(tables, b, 100), 140);
    // 64 cp from the pawns, 64 from the other men (half from each side).
    EXPECT_EQ(correctedEval(tables, b, 100), 100 + 128);
    EXPECT_EQ(correctedEval(tables, other, 100), 100);
    // The colour mirror learns the same from the same lesson.
    for (int i = 0; i < 200; i++) updateCorrection(tables, mirror, 20, 2000, 100);
    EXPECT_EQ(correctedEval(tables, mirror, 100), correctedEval(tables, b, 100));
}

}  // namespace
}  // namespace korvel::strong
