// Polyglot opening books (.bin): entries of 16 bytes, every number highest
// byte first (the key of a position, a move, its weight, a learning field),
// sorted by key. The key of the game position, the lookup of a key's
// entries in the file, their moves on the board (each checked legal) and
// the choice among them by weight.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "position/move.h"

namespace korvel::polyglot {

constexpr int RANDOM_COUNT = 781;
// The format's numbers (polyglot_random.cpp): pieces from 0, castling
// rights from 768, en-passant files from 772, White to move at 780.
extern const uint64_t RANDOM[RANDOM_COUNT];
constexpr int CASTLE_OFFSET = 768;
constexpr int EP_OFFSET = 772;
constexpr int TURN_OFFSET = 780;

constexpr int ENTRY_SIZE = 16;

struct Entry {
    uint64_t key = 0;
    uint16_t move = 0;
    uint16_t weight = 0;
    uint32_t learn = 0;
};

// An entry from its 16 bytes.
Entry decodeEntry(const unsigned char* bytes);

// The key of the game position (pos): every piece on its square, the
// castling rights still held (king and rook unmoved on their squares), the
// file of a pawn that has just made its double step when a pawn of the side
// to move stands beside it (whether or not the capture would be legal), and
// White to move.
uint64_t positionKey();

// The move an entry's move field names in the position on the board:
// to file (bits 0-2), to row (3-5), from file (6-8), from row (9-11),
// promotion (12-14: none, knight, bishop, rook, queen). Castling, written
// as the king taking its own rook (e1h1, e1a1, e8h8, e8a8), becomes the
// king's move to g or c. The captured piece is taken from the board.
// fromRow is -1 when the field names no move (a promotion code past the
// queen). Nothing here says the move is legal.
Move boardMove(uint16_t code);

// The entries of a key in a book file of `size` bytes (a whole number of
// entries, sorted), in file order; a binary search. False when the file
// could not be read.
bool entriesOf(FILE* f, long long size, uint64_t key, std::vector<Entry>& found);

// A move field as books write it: the highest bit clear, a promotion code
// of at most 4 (queen), and two different squares (or the whole field 0,
// which books may hold and readers pass over).
bool moveFieldSound(uint16_t code);

// The whole file read through: Sound when the keys never go down and every
// move field is sound; otherwise what is wrong, `badEntry` the number (from
// 0) of the first entry at fault.
enum class Scan { Sound, Unreadable, OutOfOrder, NoMove };
Scan scanBook(FILE* f, long long size, long long& badEntry);

struct Reply {
    Move move;
    uint16_t weight;
    uint32_t learn;
};

// The entries' replies that are legal in the position on the board,
// heaviest first (file order among equal weights).
std::vector<Reply> legalReplies(const std::vector<Entry>& entries);

// The reply to play: the heaviest (best), or one at random in proportion to
// the weights, `random` being uniform in 0 .. 2^30 - 1. A reply of weight 0
// is never played; -1 when none weighs anything.
int chooseReply(const std::vector<Reply>& replies, bool best, uint32_t random);

}  // namespace korvel::polyglot
