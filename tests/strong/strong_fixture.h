// Shared set-up of the strong engine's tests: the attack tables, the
// engine's own tables, and a lean board read from a FEN.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "bitboard/bitboard.h"
#include "strong/fen.h"
#include "strong/strong.h"

namespace korvel::strong::testing {

inline void initStrongForTests() {
    static bool ready = false;
    if (!ready) {
        initBitboardTables();
        initStrong();
        ready = true;
    }
}

inline Board boardFrom(const std::string& fen) {
    initStrongForTests();
    Board b;
    EXPECT_TRUE(loadLeanFen(b, fen.c_str())) << fen;
    return b;
}

}  // namespace korvel::strong::testing
