// The tablebase prober checked against itself: for a position, its WDL
// must be the best over its moves of the children's (a capture or pawn
// move into a smaller table or another pawn structure, mate and stalemate
// by the rules), and its DTZ one more than the best child's. Shared by
// korvel_tbcheck and the tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "strong/board.h"

namespace korvel::tbcheck {

struct Counts {
    long positions = 0;
    long byWdl[5] = {};     // the positions by their WDL, loss to win
    long wdlExact = 0;      // WDL equal to the best child's
    long wdlBoundary = 0;   // a win one ply past the fifty-move rule's reach, as the children's DTZ shows
    long dtzChecked = 0;
    long dtzExact = 0;
    // The distance kept in moves (2n + 1 plies for n moves): one ply off
    // either way, as the format allows.
    long dtzOffByOne = 0;
    long rootChecked = 0;   // the root ranking keeps the result (fifty-move count included)
    long failures = 0;
    std::vector<std::string> problems;  // the first few disagreements, with their FEN
};

// A random legal position of the material named as a table is (KRPvKR),
// either side to move, sometimes with an en passant right, the fifty-move
// count 0 or near its limit. seed advances. False for a bad name.
bool randomPosition(const std::string& material, uint64_t& seed, strong::Board& b);
// Checks one position (DTZ too when withDtz) and adds to the counts.
void checkPosition(strong::Board& b, bool withDtz, Counts& c);
// `positions` random positions of the material, each table's colours as
// named and swapped.
void checkMaterial(const std::string& material, int positions, uint64_t seed, bool withDtz, Counts& c);

// What the tables say of a move m of b, the fifty-move count included
// (rule50): the position's best result and the move's, each from -2 to 2
// as rankRootMoves gives them, and the best move's distance in plies to
// the next capture or pawn move (signed as the result). False when the
// tables cannot answer.
bool judgeMove(strong::Board& b, strong::SMove m, int& positionWdl, int& moveWdl, int* bestDtz = nullptr);

}  // namespace korvel::tbcheck
