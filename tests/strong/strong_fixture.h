// Shared set-up of the strong engine's tests: the attack tables, the
// engine's own tables, and a lean board read from a FEN.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "bitboard/bitboard.h"
#include "strong/fen.h"
#include "strong/movegen.h"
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

// The colour-mirrored twin of a FEN: ranks reversed, colours swapped,
// side to move, castling and en passant swapped to match.
inline std::string mirrorFen(const std::string& fen) {
    std::string placement = fen.substr(0, fen.find(' '));
    std::string rest = fen.substr(fen.find(' ') + 1);
    std::vector<std::string> ranks;
    size_t start = 0;
    for (;;) {
        size_t slash = placement.find('/', start);
        ranks.push_back(placement.substr(start, slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    std::string out;
    for (int i = (int)ranks.size() - 1; i >= 0; i--) {
        for (char ch : ranks[i]) out += isalpha((unsigned char)ch) ? (char)(isupper((unsigned char)ch) ? tolower(ch) : toupper(ch)) : ch;
        if (i) out += '/';
    }
    char side = rest[0] == 'w' ? 'b' : 'w';
    std::string castling = rest.substr(2, rest.find(' ', 2) - 2);
    std::string swapped;
    for (char ch : castling) swapped += ch == '-' ? '-' : (char)(isupper((unsigned char)ch) ? tolower(ch) : toupper(ch));
    // Keep the KQkq order.
    std::string ordered;
    for (char ch : std::string("KQkq"))
        if (swapped.find(ch) != std::string::npos) ordered += ch;
    if (ordered.empty()) ordered = "-";
    return out + " " + side + " " + ordered + " - 0 1";
}

// Walks the tree to `depth` and checks at every node that the keys kept by
// make and unmake equal keys computed from the board, and that unmake
// gives back the board, its castling rights included.
inline void checkKeys(Board& b, int depth) {
    ASSERT_EQ(b.key, computeKey(b));
    ASSERT_EQ(b.pawnKey, computePawnKey(b));
    if (depth == 0) return;
    MoveArray list;
    generateAll(b, list);
    for (int i = 0; i < list.count; i++) {
        const uint64_t before = b.key;
        const Bitboard all = b.all;
        const int castle = b.castle;
        if (!makeMove(b, list.moves[i])) {
            ASSERT_EQ(b.key, before);
            continue;
        }
        checkKeys(b, depth - 1);
        unmakeMove(b);
        ASSERT_EQ(b.key, before);
        ASSERT_EQ(b.all, all);
        ASSERT_EQ(b.castle, castle);
    }
}

}  // namespace korvel::strong::testing
