// A game far longer than any played over the board: the strong engine's
// board keeps the game's keys for its repetition test, and the search adds
// one for each ply it plays, so the game's share must leave room for a
// whole line of the search.
#include <gtest/gtest.h>

#include "bitboard/bitboard.h"
#include "console/strongplay.h"
#include "eval/tables.h"
#include "movegen/attack.h"
#include "movegen/movegen.h"
#include "notation/notation.h"
#include "position/makemove.h"
#include "position/movelist.h"
#include "position/position.h"
#include "search/search.h"
#include "strong/strong.h"

using namespace korvel;

namespace {

TEST(LongGame, TheStrongBoardLeavesRoomForTheSearch) {
    initBitboardTables();
    setInitialPosition();
    setInitialBitboards();
    initEvalTables();
    computeMaterialSums();
    clearChecksumHistory();
    rebuildChecksum();
    refreshGameState();
    // Knights out and home again: no capture, no pawn move, every key kept.
    static const char* const CYCLE[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    MoveList game;
    for (const int plies : {1000, 2047}) {
        SCOPED_TRACE(plies);
        while (game.count < plies) {
            Move m = parseCoordinateMove(CYCLE[game.count % 4]);
            m.piece = capturedPieceOnBoard(m);
            makeMove(m);
            addMove(game, m);
        }
        static strong::Board board;
        fillStrongBoard(board, game);
        EXPECT_LE(board.keyCount + strong::MAX_PLY, strong::MAX_KEYS);
        // The newest keys are the ones kept: the knights come home every
        // four plies, so the key four plies back is the board's own.
        ASSERT_GE(board.keyCount, 4);
        EXPECT_EQ(board.keys[board.keyCount - 4], board.key);
        strong::SearchLimits limits;
        limits.depth = 4;
        const strong::SearchResult r = strong::searchPosition(board, limits);
        EXPECT_NE(r.best, strong::NO_MOVE);
    }
    while (game.count > 0) {
        unmakeMove(game.head->move);
        removeFirstMove(game);
    }
}

}  // namespace
