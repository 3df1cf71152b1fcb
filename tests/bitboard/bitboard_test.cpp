// The attack tables against an independent walk over (row, column)
// coordinates, the edge entries, and the printer and consistency tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/output.h"
#include "bitboard/bitboard.h"
#include "position/position.h"

using namespace korvel;

namespace {

class Tables : public ::testing::Test {
protected:
    // The attack tables are built once for the whole suite, as the tests only read them. The
    // position and its bitboards are changed by some tests, so TearDown resets those after each
    // one.
    static void SetUpTestSuite() {
        setInitialPosition();
        initBitboardTables();
    }
    void TearDown() override {
        setInitialPosition();
        setInitialBitboards();
    }
};

// Row and column are tested separately to catch wrap-around: one step right from h1 (square 7)
// gives column 8, which is refused, although square number 8 exists as a2.
bool onBoard(int r, int c) { return r >= 0 && r < 8 && c >= 0 && c < 8; }
// The cast comes before the shift because shifts reach 63, too far for an int.
Bitboard bit(int r, int c) { return (Bitboard)1 << (8 * r + c); }

Bitboard steps(int s, const int (*d)[2], int n) {
    Bitboard b = 0;
    for (int i = 0; i < n; i++) {
        int r = s / 8 + d[i][0], c = s % 8 + d[i][1];
        if (onBoard(r, c)) b |= bit(r, c);
    }
    return b;
}

// Reach along the diagonal through s with direction (1, dc), the occupancy
// byte numbering the diagonal's squares from its lowest row.
void diagonalReference(int s, int dc, int o, Bitboard* attacks, Bitboard* moves) {
    int r0 = s / 8, c0 = s % 8;
    // Becomes the bit number of s within the occupancy byte. For a2 with dc -1 the only square
    // below is b1, so k0 is 1; for c3 with dc 1 it is 2.
    int k0 = 0;  // s's position: how many squares lie below it
    while (onBoard(r0 - k0 - 1, c0 - dc * (k0 + 1))) k0++;
    *attacks = *moves = 0;
    for (int dir = -1; dir <= 1; dir += 2)
        for (int k = 1;; k++) {
            int r = r0 + dir * k, c = c0 + dir * dc * k;
            if (!onBoard(r, c)) break;
            *attacks |= bit(r, c);
            // The stop falls between the two updates: the first occupied square is attacked but is
            // not a free square to move to. The bit of s itself is never read.
            if (o & (1 << (k0 + dir * k))) break;
            *moves |= bit(r, c);
        }
}

TEST_F(Tables, MasksAndConstants) {
    for (int n = 0; n < 64; n++) EXPECT_EQ(squareMask[n], (Bitboard)1 << n);
    EXPECT_EQ(rank1Mask, 0xFFULL);
    EXPECT_EQ(rank4Mask, 0xFFULL << 24);
    EXPECT_EQ(rank5Mask, 0xFFULL << 32);
    for (int n = 0; n < 64; n++) {
        // Column 0 is the a-file, so exactly those bits must be clear in notFileA; column 7 is the
        // same for notFileH.
        EXPECT_EQ((notFileA >> n) & 1, n % 8 != 0 ? 1u : 0u);
        EXPECT_EQ((notFileH >> n) & 1, n % 8 != 7 ? 1u : 0u);
    }
}

TEST_F(Tables, KnightAndKingReachStayOnTheBoard) {
    const int knight[8][2] = {{1, 2}, {2, 1}, {-1, 2}, {-2, 1}, {1, -2}, {2, -1}, {-1, -2}, {-2, -1}};
    const int king[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    for (int s = 0; s < 64; s++) {
        EXPECT_EQ(knightAttacks[s], steps(s, knight, 8)) << "knight on " << s;
        EXPECT_EQ(kingAttacks[s], steps(s, king, 8)) << "king on " << s;
    }
    // Values worked out by hand back up the loop, since a mistake in steps() could otherwise agree
    // with one in the tables. A knight on a1 reaches c2 (10) and b3 (17).
    EXPECT_EQ(knightAttacks[0], squareMask[10] | squareMask[17]);
    EXPECT_EQ(kingAttacks[7], squareMask[6] | squareMask[14] | squareMask[15]);
    EXPECT_EQ(kingAttacks[0], squareMask[1] | squareMask[8] | squareMask[9]);
    EXPECT_EQ(kingAttacks[56], squareMask[57] | squareMask[48] | squareMask[49]);
}

TEST_F(Tables, LineTablesAgainstAWalk) {
    for (int p = 0; p < 8; p++)
        for (int o = 0; o < 256; o++) {
            Bitboard a = 0, m = 0;
            // The walk goes down and then up from p. A blocker is added to the attacks before the
            // loop stops, but not to the moves.
            for (int dir = -1; dir <= 1; dir += 2)
                for (int j = p + dir; j >= 0 && j < 8; j += dir) {
                    a |= (Bitboard)1 << j;
                    if (o & (1 << j)) break;
                    m |= (Bitboard)1 << j;
                }
            // ASSERT stops at the first wrong entry, so one fault does not print up to 2048
            // failures.
            ASSERT_EQ(lineAttacks[p][o], a) << p << " " << o;
            ASSERT_EQ(lineMoves[p][o], m) << p << " " << o;
        }
    EXPECT_EQ(lineAttacks[0][0], 254u);
    // With every position occupied, a piece at 7 attacks only its neighbour at 6, bit value 64,
    // and has no free square.
    EXPECT_EQ(lineMoves[7][255], 0u);
    EXPECT_EQ(lineAttacks[7][255], 64u);
    // 0x21 occupies positions 0 and 5, one blocker on each side of 3; both count as attacked and
    // neither as a move.
    EXPECT_EQ(lineAttacks[3][0x21], 0x37u);  // positions 0, 1, 2, 4, 5
    EXPECT_EQ(lineMoves[3][0x21], 0x16u);    // positions 1, 2, 4
}

TEST_F(Tables, DiagonalTablesAgainstAWalk) {
    for (int s = 0; s < 64; s++)
        for (int o = 0; o < 256; o++) {
            Bitboard a, m;
            diagonalReference(s, 1, o, &a, &m);
            ASSERT_EQ(diagAttacksA1H8[s][o], a) << s << " " << o;
            ASSERT_EQ(diagMovesA1H8[s][o], m) << s << " " << o;
            diagonalReference(s, -1, o, &a, &m);
            ASSERT_EQ(diagAttacksA8H1[s][o], a) << s << " " << o;
            ASSERT_EQ(diagMovesA8H1[s][o], m) << s << " " << o;
        }
    // One-square diagonals reach nothing, whatever the occupancy says.
    for (int o = 0; o < 256; o++) {
        // Corners a1 and h8 are alone on their a8-h1 diagonals, and a8 and h1 on their a1-h8 ones.
        EXPECT_EQ(diagAttacksA8H1[0][o] | diagMovesA8H1[0][o], 0u);
        EXPECT_EQ(diagAttacksA8H1[63][o] | diagMovesA8H1[63][o], 0u);
        EXPECT_EQ(diagAttacksA1H8[56][o] | diagMovesA1H8[56][o], 0u);
        EXPECT_EQ(diagAttacksA1H8[7][o] | diagMovesA1H8[7][o], 0u);
    }
    // The long diagonal from a1, blocked on d4 (position 3).
    EXPECT_EQ(diagAttacksA1H8[0][0x08], squareMask[9] | squareMask[18] | squareMask[27]);
    EXPECT_EQ(diagMovesA1H8[0][0x08], squareMask[9] | squareMask[18]);
}

TEST_F(Tables, OccupancyBytes) {
    // The squares are a1, b2, d4, h8, h1, g2 and a8, chosen so that both long diagonals, the edge
    // rows and the a-file carry several men.
    Bitboard b = squareMask[0] | squareMask[9] | squareMask[27] | squareMask[63] | squareMask[7] | squareMask[14] |
                 squareMask[56];
    EXPECT_EQ(rowOccupancy(b, 0), 0x81);
    EXPECT_EQ(rowOccupancy(b, 7), 0x81);
    EXPECT_EQ(rowOccupancy(b, 3), 0x08);
    EXPECT_EQ(fileOccupancy(b, 0), 0x81);
    EXPECT_EQ(fileOccupancy(b, 3), 0x08);
    EXPECT_EQ(diagOccupancyA1H8(b, 27), 0x8B);  // a1, b2, d4, h8
    // Any square of a diagonal must give the same byte, so a1 repeats the result for d4.
    EXPECT_EQ(diagOccupancyA1H8(b, 0), 0x8B);
    // Positions count from the lowest row: h1 is 0, g2 is 1 and a8 is 7, making 1 + 2 + 128 =
    // 0x83.
    EXPECT_EQ(diagOccupancyA8H1(b, 7), 0x83);   // h1, g2, a8
    EXPECT_EQ(diagOccupancyA8H1(b, 0), 0x01);   // a1 alone
    // The a8-h1 diagonal through b1 is b1, a2: its bits stop at 2.
    EXPECT_EQ(diagOccupancyA8H1(~0ULL, 1), 0x03);
    // Even on a full board a two-square diagonal fills only bits 0 and 1; squares of other
    // diagonals must not leak in.
    EXPECT_EQ(diagOccupancyA1H8(~0ULL, 6), 0x03);  // g1, h2
}

std::string printed(Bitboard b) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* mem = open_memstream(&buf, &len);
    FILE* saved = outStream;
    outStream = mem;
    printBitboard(b);
    outStream = saved;
    // The buffer and length are final only after the close, so the string is copied after it and
    // the buffer then freed.
    fclose(mem);
    std::string s(buf, len);
    free(buf);
    return s;
}

TEST_F(Tables, PrintBitboard) {
    std::string zeros = "0 0 0 0 0 0 0 0 ";
    std::string ones = "1 1 1 1 1 1 1 1 ";
    // Row 1 is printed first and column a leftmost, so h8 is the last digit of the last row.
    EXPECT_EQ(printed(squareMask[63]),
              zeros + "\n" + zeros + "\n" + zeros + "\n" + zeros + "\n" + zeros + "\n" + zeros + "\n" + zeros + "\n" +
                  "0 0 0 0 0 0 0 1 \n\n");
    EXPECT_EQ(printed(colourBoard[BLACK]), zeros + "\n" + zeros + "\n" + zeros + "\n" + zeros + "\n" + zeros + "\n" +
                                               zeros + "\n" + ones + "\n" + ones + "\n\n");
    // Eight digits, each followed by a blank, and the newline make the 17 characters of one row.
    EXPECT_EQ(printed(squareMask[0]).substr(0, 17), "1 0 0 0 0 0 0 0 \n");
}

TEST_F(Tables, InitialBitboardsMirrorTheBoard) {
    EXPECT_EQ(colourBoard[WHITE], 0xFFFFULL);
    EXPECT_EQ(colourBoard[BLACK], 0xFFFFULL << 48);
    EXPECT_EQ(pieceBoard[QUEEN][WHITE], squareMask[3]);
    EXPECT_EQ(pieceBoard[KING][BLACK], squareMask[60]);
    EXPECT_EQ(compareBoards(), 1);
    EXPECT_EQ(pieceUnion(WHITE), colourBoard[WHITE]);
    EXPECT_EQ(pieceUnion(BLACK), colourBoard[BLACK]);
    // At the start position a rebuild from the board must reproduce the piece bitboards bit for
    // bit.
    Bitboard saved[7][2];
    memcpy(saved, pieceBoard, sizeof saved);
    rebuildBitboards();
    EXPECT_EQ(memcmp(saved, pieceBoard, sizeof saved), 0);
}

TEST_F(Tables, CompareBoardsFindsABitboardSquareTheBoardDenies) {
    // Only the board is edited, so the bitboards still claim a white knight on g1. compareBoards
    // must notice a different piece and, below, a different colour.
    pos.board[0][6] = {WHITE, BISHOP};  // g1: the knight's bitboard square
    EXPECT_EQ(compareBoards(), 0);
    pos.board[0][6] = {BLACK, KNIGHT};  // right piece, wrong colour
    EXPECT_EQ(compareBoards(), 0);
    setInitialPosition();
    // A matrix piece missing from the bitboards is not looked for.
    pos.board[3][3] = {WHITE, QUEEN};
    // The comparison runs from the bitboards to the board only, so the extra queen on d4 passes
    // unseen.
    EXPECT_EQ(compareBoards(), 1);
    // After a rebuild the queen's square 27 must appear in both the piece and the colour bitboard.
    rebuildBitboards();
    EXPECT_EQ(pieceBoard[QUEEN][WHITE], squareMask[3] | squareMask[27]);
    EXPECT_EQ(colourBoard[WHITE], 0xFFFFULL | squareMask[27]);
    EXPECT_EQ(compareBoards(), 1);
}

}  // namespace
