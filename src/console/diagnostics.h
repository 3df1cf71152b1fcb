// The developer's commands that look inside the engine: bitboard dumps,
// generator listings, the board-mirror comparison, the repetition count,
// the algebraic reader's view of a word, the en-passant fields and perft.
#pragma once
#include <cstdint>

namespace korvel {

void showbitCommand();
// mode 0: every generated move; mode 1: only those passing the check test.
void testbitCommand(int mode);
void compboardsCommand();
void compbitCommand();
void repCommand();
void testalgCommand(const char* word);
void debugflagsCommand();
// arg: the word after perft, nullptr when input ended.
void perftCommand(const char* arg);
// One line per legal move (bitboard generator order) with its leaf count at
// depth - 1, an empty line, then the total. depth >= 1. Returns the total.
uint64_t perftDivide(int depth);

}  // namespace korvel
