// The win/draw/loss odds shown with each score: whole per mille, the same
// odds for either side of a score, more wins for better scores, certainty
// for mates, and drawn endings holding more draws than middlegames.
#include <gtest/gtest.h>

#include "strong/wdl.h"
#include "strong_fixture.h"

using namespace korvel::strong;
using namespace korvel::strong::testing;

TEST(StrongWdl, OddsAreWholeSymmetricAndGrowWithTheScore) {
    for (int material : {1, 4, 20, 40, 62, 78, 100}) {
        int lastWin = -1;
        for (int score = -1500; score <= 1500; score += 25) {
            const WdlOdds o = wdlOdds(score, material), twin = wdlOdds(-score, material);
            EXPECT_EQ(o.win + o.draw + o.loss, 1000) << score << " " << material;
            EXPECT_GE(o.draw, 0);
            EXPECT_EQ(o.win, twin.loss) << score << " " << material;
            EXPECT_GE(o.win, lastWin) << score << " " << material;
            lastWin = o.win;
        }
        EXPECT_GT(wdlOdds(1500, material).win, 900) << material;
        EXPECT_EQ(wdlOdds(0, material).win, wdlOdds(0, material).loss);
    }
}

TEST(StrongWdl, MatesAreCertainAndMaterialCounts) {
    EXPECT_EQ(wdlOdds(MATE - 5, 40).win, 1000);
    EXPECT_EQ(wdlOdds(-MATE + 4, 40).loss, 1000);
    EXPECT_EQ(wdlOdds(0, 0).draw, 1000);
    EXPECT_EQ(wdlOdds(TB_WIN - 3, 12).win, 1000);
    EXPECT_EQ(wdlOdds(-TB_WIN + 3, 12).loss, 1000);
    // A pawn up means less in the middlegame than in a bare ending.
    EXPECT_LT(wdlOdds(100, 20).draw, 1000);
    const Board start = boardFrom("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_EQ(wdlMaterial(start), 78);
    EXPECT_EQ(wdlMaterial(boardFrom("8/8/4k3/8/8/3QK3/8/8 w - - 0 1")), 9);
    EXPECT_EQ(wdlMaterial(boardFrom(mirrorFen("r3k3/1p6/8/8/8/8/2N5/4K2B w - - 0 1"))), 12);
}
