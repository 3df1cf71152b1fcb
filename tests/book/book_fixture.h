// Shared set-up for the book and PGN tests: a fresh folder for the files,
// the initial position with every mirror, captured output, games played
// from coordinate text.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/output.h"
#include "base/settings.h"
#include "bitboard/bitboard.h"
#include "console/startup.h"
#include "eval/tables.h"
#include "movegen/movegen.h"
#include "notation/notation.h"
#include "position/makemove.h"
#include "position/movelist.h"
#include "position/position.h"

namespace booktest {

using namespace korvel;

inline void newGamePosition() {
    static bool tablesReady = false;
    if (!tablesReady) {
        initBitboardTables();
        tablesReady = true;
    }
    initEvalTables();
    setInitialPosition();
    setInitialBitboards();
    computeMaterialSums();
    rebuildChecksum();
    clearChecksumHistory();
    refreshGameState();
}

// Captures everything printed through out() between start() and text().
struct Capture {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = nullptr;
    void start() {
        stream = open_memstream(&buffer, &size);
        outStream = stream;
    }
    std::string text() {
        if (stream) {
            fclose(stream);
            stream = nullptr;
            outStream = stdout;
        }
        std::string s = buffer ? std::string(buffer, size) : std::string();
        free(buffer);
        buffer = nullptr;
        return s;
    }
    ~Capture() { text(); }
};

inline std::string readFile(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return "<missing>";
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// Book records as raw little-endian bytes.
inline std::string records(std::initializer_list<std::vector<int>> recs) {
    std::string s;
    for (const auto& r : recs)
        for (int v : r) {
            uint32_t u = (uint32_t)v;
            for (int k = 0; k < 4; k++) s.push_back((char)((u >> (8 * k)) & 0xFF));
        }
    return s;
}

// Plays coordinate moves on the position and adds them to a game list
// (newest first), as the command loop does.
inline void play(MoveList& game, std::initializer_list<const char*> moves) {
    for (const char* text : moves) {
        Move m = parseCoordinateMove(text);
        ASSERT_GE(m.fromRow, 0) << text;
        const Square& to = pos.board[m.toRow][m.toCol];
        m.piece = to.piece;
        if (pos.board[m.fromRow][m.fromCol].piece == PAWN && m.fromCol != m.toCol && to.piece == EMPTY)
            m.piece = EP_CAPTURE;
        makeMove(m);
        refreshGameState();
        addMove(game, m);
    }
}

inline std::vector<std::string> coordinates(const MoveList& game) {
    std::vector<std::string> v(game.count);
    MoveNode* n = game.head;
    for (int i = game.count - 1; i >= 0; i--, n = n->next) {
        char buf[8];
        moveToCoordinate(n->move, buf);
        v[i] = buf;
    }
    return v;
}

// A fresh folder for the test's files; settings and position reset.
class FileTest : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/korvel-book-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        resetSettings();
        strcpy(bookFile, (dir + "/book.kvb").c_str());
        strcpy(gameLogFile, (dir + "/games.pgn").c_str());
        startFen[0] = 0;
        newGamePosition();
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir + "'";
        (void)!system(cmd.c_str());
        resetSettings();
        startFen[0] = 0;
        outStream = stdout;
    }
    std::string path(const char* name) const { return dir + "/" + name; }
};

}  // namespace booktest
