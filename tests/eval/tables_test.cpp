// The piece-square tables, the material sums and the endgame king tables.
#include <gtest/gtest.h>

#include "eval/tables.h"
#include "position/position.h"

using namespace korvel;

namespace {

// Works on global state: the position, the piece-square tables, strongSide and endgameKingTables,
// so each test must start from the same values and leave them behind.
class PieceSquare : public ::testing::Test {
protected:
    void SetUp() override {
        setInitialPosition();
        initEvalTables();
        computeMaterialSums();
        strongSide = WHITE;
        endgameKingTables = 0;
    }
    // Running the set-up again undoes whatever a test did to the board, the king tables and the
    // two globals, so later tests in the same process don't inherit it.
    void TearDown() override { SetUp(); }
};

TEST_F(PieceSquare, WhiteValuesAtTheEdges) {
    const auto& w = basePieceSquareTables[WHITE];
    EXPECT_EQ(w[PAWN][7][0], 800);
    EXPECT_EQ(w[PAWN][0][4], 0);
    EXPECT_EQ(w[PAWN][6][3], 110);
    EXPECT_EQ(w[PAWN][2][0], 100);
    for (int p : {KNIGHT, BISHOP}) {
        EXPECT_EQ(w[p][0][0], 209);
        EXPECT_EQ(w[p][0][7], 209);
        EXPECT_EQ(w[p][6][7], 304);  // h7
        EXPECT_EQ(w[p][6][0], 300);  // a7
        EXPECT_EQ(w[p][7][7], 300);
        EXPECT_EQ(w[p][2][1], 301);
    }
    EXPECT_EQ(w[ROOK][0][3], 503);
    EXPECT_EQ(w[ROOK][0][4], 503);
    EXPECT_EQ(w[ROOK][0][5], 502);
    EXPECT_EQ(w[ROOK][0][0], 500);
    EXPECT_EQ(w[ROOK][6][2], 505);
    EXPECT_EQ(w[ROOK][7][7], 502);
    EXPECT_EQ(w[ROOK][5][0], 501);
    EXPECT_EQ(w[ROOK][1][0], 500);
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) {
            EXPECT_EQ(w[QUEEN][r][c], 900);
            // By rank: 0 on the home row, -5 on rows 1 to 3 and -6 from row 4 up.
            EXPECT_EQ(w[KING][r][c], r == 0 ? 0 : r <= 3 ? -5 : -6);
            EXPECT_EQ(w[EMPTY][r][c], 0);
        }
}

// Row r for Black reads row 7 - r for White, file unchanged: a black pawn on row 1, column 3 is
// worth the 110 of a white one on row 6.
TEST_F(PieceSquare, BlackIsWhiteMirroredTopToBottom) {
    for (int p = 0; p <= KING; p++)
        for (int r = 0; r < 8; r++)
            for (int c = 0; c < 8; c++)
                ASSERT_EQ(basePieceSquareTables[BLACK][p][r][c], basePieceSquareTables[WHITE][p][7 - r][c])
                    << p << " " << r << " " << c;
}

TEST_F(PieceSquare, InitialSumsAreEqual) {
    EXPECT_EQ(pos.materialSum[WHITE], 3900);
    EXPECT_EQ(pos.materialSum[BLACK], 3900);
    EXPECT_FLOAT_EQ(posEdge(), 0.0f);
    // Only the piece is cleared and the colour stays in the square, which does no harm because
    // EMPTY scores 0. The edge is White minus Black in hundreds: (3800 - 3900) / 100 = -1.
    pos.board[1][4].piece = EMPTY;  // White without its e-pawn
    computeMaterialSums();
    EXPECT_EQ(pos.materialSum[WHITE], 3800);
    EXPECT_FLOAT_EQ(posEdge(), -1.0f);
}

TEST_F(PieceSquare, EndgameKingTablesAndBackAgain) {
    // Kings on e2 (White) and d5 (Black): base values -5 and -5.
    pos.board[0][4].piece = EMPTY;
    pos.board[7][4].piece = EMPTY;
    // This overwrites the e2 pawn, so the sums to compare with are taken only after the board is
    // complete.
    pos.board[1][4] = {WHITE, KING};
    pos.board[4][3] = {BLACK, KING};
    computeMaterialSums();
    int white = pos.materialSum[WHITE], black = pos.materialSum[BLACK];
    // The sums are not recomputed after this call, so the checks below show that it adjusts them
    // itself. Black, the strong side, goes from -5 to 0 (+5); White's king goes from -5 to 2 (+7).
    installEndgameKingTables(BLACK);
    EXPECT_EQ(pieceSquareTable[BLACK][KING][4][3], 0);
    EXPECT_EQ(pieceSquareTable[WHITE][KING][1][4], 2);
    EXPECT_EQ(pieceSquareTable[WHITE][KING][3][3], 6);
    EXPECT_EQ(pieceSquareTable[WHITE][KING][0][0], 0);
    EXPECT_EQ(pos.materialSum[WHITE], white + 5 + 2);
    EXPECT_EQ(pos.materialSum[BLACK], black + 5);
    EXPECT_EQ(pieceSquareTable[WHITE][PAWN][6][0], 106);  // other tables untouched
    initEvalTables();
    computeMaterialSums();
    EXPECT_EQ(pos.materialSum[WHITE], white);
    EXPECT_EQ(pos.materialSum[BLACK], black);
}

struct KingCase {
    const char* name;
    int whiteStrength, blackStrength, whiteCount, blackCount;
    int startStrong, startFlag;
    int strong, flag;
    bool installed;  // the king tables changed
};

// GoogleTest finds this overload by argument type and prints the case's name in place of the raw
// bytes of the struct.
void PrintTo(const KingCase& k, std::ostream* os) { *os << k.name; }

class KingSwitch : public PieceSquare, public ::testing::WithParamInterface<KingCase> {};

TEST_P(KingSwitch, ChoosesTheStrongSide) {
    const KingCase& k = GetParam();
    // Strengths and counts are set by hand while the board stays the initial one, so they need not
    // match the pieces on it.
    pos.whiteStrength = k.whiteStrength;
    pos.blackStrength = k.blackStrength;
    pos.whitePieceCount = k.whiteCount;
    pos.blackPieceCount = k.blackCount;
    strongSide = k.startStrong;
    endgameKingTables = k.startFlag;
    updateKingTables();
    EXPECT_EQ(strongSide, k.strong);
    EXPECT_EQ(endgameKingTables, k.flag);
    // Square [3][3] tells the tables apart for either side: the base holds -5 for White and -6 for
    // Black, the endgame tables 0 for the strong side and 6 for the other.
    bool changed = pieceSquareTable[WHITE][KING][0][0] != basePieceSquareTables[WHITE][KING][0][0] ||
                   pieceSquareTable[WHITE][KING][3][3] != basePieceSquareTables[WHITE][KING][3][3] ||
                   pieceSquareTable[BLACK][KING][3][3] != basePieceSquareTables[BLACK][KING][3][3];
    EXPECT_EQ(changed, k.installed);
    if (k.installed) {
        EXPECT_EQ(pieceSquareTable[k.strong][KING][3][3], 0);
        EXPECT_EQ(pieceSquareTable[1 - k.strong][KING][3][3], 6);
    }
}

// Higher strength decides, then the piece count, then White. Tables are installed when the strong
// side changes or the flag gets set; with the flag already set, even 0 against 39 changes nothing.
// The names become test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, KingSwitch,
    ::testing::Values(
        // name, wS, bS, wN, bN, start strong, start flag, strong, flag, installed
        KingCase{"whiteAheadNothingChanges", 39, 30, 16, 16, WHITE, 0, WHITE, 0, false},
        KingCase{"blackAheadSwitchesWithoutFlag", 30, 39, 16, 16, WHITE, 0, BLACK, 0, true},
        KingCase{"equalStrengthMorePiecesWhite", 20, 20, 10, 9, BLACK, 0, WHITE, 0, true},
        KingCase{"equalStrengthFewerPiecesWhite", 20, 20, 9, 10, WHITE, 0, BLACK, 0, true},
        KingCase{"equalEverythingIsWhite", 20, 20, 9, 9, WHITE, 0, WHITE, 0, false},
        KingCase{"fewPiecesSetsTheFlag", 5, 3, 4, 6, WHITE, 0, WHITE, 1, true},
        KingCase{"fewBlackPiecesSetsTheFlag", 9, 12, 8, 4, WHITE, 0, BLACK, 1, true},
        KingCase{"flagAlreadySet", 0, 39, 1, 16, WHITE, 1, WHITE, 1, false}),
    [](const ::testing::TestParamInfo<KingCase>& info) { return std::string(info.param.name); });

}  // namespace
