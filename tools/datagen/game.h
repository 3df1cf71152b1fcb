// One self-play game of the strong engine for training data: an opening
// from the book's lines and a few random plies, kept when it is roughly
// balanced, then a fixed number of nodes a move, adjudicated when decided
// or dead drawn. The game depends on the seed and its number alone.
#pragma once
#include <cstdint>
#include <vector>

#include "packed.h"
#include "strong/board.h"

namespace korvel::datagen {

struct GameSettings {
    long long nodes = 5000;      // a move
    int randomPliesMin = 4, randomPliesMax = 8;
    int balancedMargin = 150;    // the opening's score must lie within
    int winScore = 1000, winPlies = 6;           // |score| this long: decided
    int drawAfterPly = 80, drawScore = 8, drawPlies = 12;  // dead drawn
    int maxPlies = 400;
};

// An opening line: from, to, promotion piece for each ply from the start.
struct OpeningMove {
    uint8_t from, to, promote;
};
using OpeningLine = std::vector<OpeningMove>;

// Reads the lines of a PGN file (each game from the start); empty when the
// file cannot be read. Uses the game's PGN reader, so the game's tables
// must be set up.
std::vector<OpeningLine> readOpeningLines(const char* pgnFile);

struct GameStats {
    int plies = 0;
    long long nodes = 0;
    Result result = DRAWN;
};

// Plays game `index` of `seed` and appends its kept positions to `out`.
GameStats playGame(uint64_t seed, uint64_t index, const GameSettings& settings,
                   const std::vector<OpeningLine>& openings, std::vector<Record>& out);

}  // namespace korvel::datagen
