// Training positions in a compact binary form: 32 bytes each, no header, so
// that files join with cat. Every field is little-endian.
//
//   0  uint64  occupancy: bit s set when square s holds a piece (a1 = 0, h8 = 63)
//   8  uint8[16] the pieces of the occupied squares in ascending square
//              order, one nibble each, the low nibble first:
//              colour * 6 + piece - 1 (white pawn 0 .. white king 5,
//              black pawn 6 .. black king 11); unused nibbles 0
//  24  int16   the search's score, centipawns, from the side to move
//  26  uint8   the game's result from White's side: 0 lost, 1 drawn, 2 won
//  27  uint8   bit 0: Black to move; bits 4-7 castling rights K, Q, k, q
//  28  uint8   half-move clock (at most 255)
//  29  uint8   0 (reserved)
//  30  uint16  full-move number
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "strong/board.h"

namespace korvel::datagen {

constexpr int RECORD_BYTES = 32;

struct Record {
    uint8_t bytes[RECORD_BYTES];
};

enum Result : uint8_t { BLACK_WINS = 0, DRAWN = 1, WHITE_WINS = 2 };

// Packs the board (at most 32 pieces) with its score and the game's result.
Record pack(const strong::Board& b, int score, Result result);
// The board of a record (no earlier keys, no en passant square); false when
// the record holds no playable position (a damaged file).
bool unpack(const Record& r, strong::Board& b);
int recordScore(const Record& r);
Result recordResult(const Record& r);
// "FEN | score | result" with the result as 1-0, 1/2-1/2 or 0-1.
std::string recordText(const Record& r);

// Reads the next record; false at the end of the file (a partial record at
// the end is not read).
bool readRecord(FILE* f, Record& r);

}  // namespace korvel::datagen
