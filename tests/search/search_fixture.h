// Shared set-up for the search tests: a clean position and search state,
// captured output, moves played from coordinate text.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "base/clock.h"
#include "base/output.h"
#include "base/settings.h"
#include "bitboard/bitboard.h"
#include "console/commands.h"
#include "eval/evaluate.h"
#include "eval/tables.h"
#include "movegen/attack.h"
#include "movegen/movegen.h"
#include "notation/fen.h"
#include "notation/notation.h"
#include "position/makemove.h"
#include "position/movelist.h"
#include "position/position.h"
#include "search/search.h"

namespace searchtest {

using namespace korvel;

// Runs before and after each test, so exact node counts can be asserted from zero. Start and end
// get the same clock reading, which makes the elapsed time zero.
inline void resetSearchState() {
    releaseSearchLists();
    nodeCount = movesGenerated = extraMovesGenerated = quiescenceCount = 0;
    evalCount = 0;
    rootMovesSearched = rootMoveCount = 0;
    rootEval = 0;
    abortSearch = 0;
    stopOnInput = 0;
    searchStartMs = clockMs();
    searchEndMs = searchStartMs;
}

class SearchTest : public ::testing::Test {
protected:
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = nullptr;

    void SetUp() override {
        // The fixture object is new for each test, so the flag is static: the bitboard tables are
        // built once per process.
        static bool tablesReady = false;
        if (!tablesReady) {
            initBitboardTables();
            tablesReady = true;
        }
        resetSettings();
        // These two settings are overridden after the general reset, which would otherwise come
        // last, and before the evaluation tables are built.
        drawMode = 0;
        endgameKingTables = 0;
        initEvalTables();
        setInitialPosition();
        setInitialBitboards();
        computeMaterialSums();
        rebuildChecksum();
        clearChecksumHistory();
        refreshGameState();
        clearMoveList(gameHistory);
        resetSearchState();
        capture();
    }
    void TearDown() override {
        stopCapture();
        clearMoveList(gameHistory);
        resetSearchState();
        clearChecksumHistory();
        resetSettings();
        endgameKingTables = 0;
        initEvalTables();
    }

    void capture() {
        if (stream) return;
        stream = open_memstream(&buffer, &size);
        outStream = stream;
    }
    std::string stopCapture() {
        if (!stream) return "";
        // A memory stream guarantees buffer and size only after a flush or close, so the close
        // must precede the copy. The buffer belongs to the caller and is freed here. With no
        // stream open the result is empty, so a second call is harmless.
        fclose(stream);
        stream = nullptr;
        outStream = stdout;
        std::string s = buffer ? std::string(buffer, size) : std::string();
        free(buffer);
        buffer = nullptr;
        return s;
    }
    // Everything printed since the last call.
    std::string text() {
        std::string s = stopCapture();
        capture();
        return s;
    }

    // A failed assertion returns from this helper only; the calling test carries on. Clearing the
    // checksum history keeps positions from before the load out of repetition counts, but
    // gameHistory is left as it was.
    void load(const char* fen) {
        ASSERT_EQ(loadFen(fen), 1) << fen;
        clearChecksumHistory();
    }

    static Move move(const char* coordinates) {
        Move m = parseCoordinateMove(coordinates);
        // A negative fromRow marks text that gave no move. The captured piece is read from the
        // board, so call this before making the move: d1d5 onto a pawn yields PAWN.
        if (m.fromRow >= 0) m.piece = capturedPieceOnBoard(m);
        return m;
    }

    // Plays the moves as the command loop does, recording them in gameHistory.
    static void play(std::initializer_list<const char*> moves) {
        // Each text is parsed in the position left by the moves before it, so f3g1 works only
        // after g1f3. A bad text ends the loop with the earlier moves still played.
        for (const char* t : moves) {
            Move m = move(t);
            ASSERT_GE(m.fromRow, 0) << t;
            makeMove(m);
            addMove(gameHistory, m);
            refreshGameState();
        }
    }

    static std::string algebraic(Move m) {
        char buf[32];
        moveToAlgebraic(m, buf);
        return buf;
    }
};

}  // namespace searchtest
