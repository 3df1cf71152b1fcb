// The one game position and its fields.
#pragma once
#include <cstdint>

namespace korvel {

constexpr int EMPTY = 0;
constexpr int PAWN = 1;
constexpr int KNIGHT = 2;
constexpr int BISHOP = 3;
constexpr int ROOK = 4;
constexpr int QUEEN = 5;
constexpr int KING = 6;
constexpr int EP_CAPTURE = 14;

constexpr int BLACK = 0;
constexpr int WHITE = 1;
constexpr int NEITHER = 2;

struct Square {
    int colour;  // meaningful only when piece is not EMPTY
    int piece;
};

// The board packed into 32 bytes: 4 per row, 4 bits per square.
struct Checksum {
    uint8_t bytes[32];
};

struct Position {
    Square board[8][10];  // columns 8 and 9 are layout only
    int sideToMove;
    int whiteKingRow, whiteKingCol;
    int blackKingRow, blackKingCol;
    int whiteCastled, blackCastled;
    int whiteKingMoved, blackKingMoved;
    int whiteRookAMoved, whiteRookHMoved;
    int blackRookAMoved, blackRookHMoved;
    int whiteEpFlags[8];
    int blackEpFlags[8];
    int ply;
    int ippawn;
    Checksum checksum;
    int materialSum[2];
    int whitePieceCount, blackPieceCount;
    int whiteStrength, blackStrength;
    int whiteMoveCount, blackMoveCount;
    int whiteInCheck, blackInCheck;
};

extern Position pos;

void setInitialPosition();
void clearPosition();

}  // namespace korvel
