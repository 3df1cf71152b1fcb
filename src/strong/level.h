// Playing levels: the strong engine made weaker the way a weaker player is,
// on one Elo scale for every front end. A level searches shallower and
// narrower, picks among its best few moves with a noise that grows as the
// level drops, and at the lowest levels now and then overlooks everything;
// it never misses a mate in one.
#pragma once
#include <cstdint>

#include "strong/strong.h"

namespace korvel::strong {

constexpr int LEVEL_ELO_MIN = 500;
constexpr int LEVEL_ELO_MAX = 2900;
constexpr int SKILL_MAX = 20;  // Skill Level 20: full strength

// What a level may search and how it chooses.
struct LevelPlan {
    int depth;             // last iteration
    long long nodes;       // node budget of a move
    int lines;             // best moves searched side by side
    int spreadCp;          // the noise: a move this much worse is e times less likely
    int oversightPermille; // chance of a move chosen with no thought at all
};
// The plan of a point of the scale (brought into LEVEL_ELO_MIN..MAX).
LevelPlan levelPlan(int elo);
// Skill Level 0..19 as a point of the scale; 20 and above: 0 (full strength).
int eloOfSkill(int skill);
// A level's move: called by searchPosition when limits.elo > 0.
SearchResult searchAtLevel(const Board& board, const SearchLimits& limits);
// Seeds the levels' choices (each process starts from the clock).
void seedLevels(uint64_t seed);

}  // namespace korvel::strong
