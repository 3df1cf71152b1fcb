// The FEN readers. The input's first line is read as a FEN three ways: as
// the console's FEN start file and the FEN test read it (loadFen, lenient),
// as setboard and UCI's position fen read it (checked field by field by
// wellFormedFen first), and by the strong engine's own reader, standard
// and Chess960 (its X-FEN written must read back as itself). A refused
// FEN leaves the earlier position exactly as it was; an accepted one gives
// a sound position on which the three move generators agree and every
// move is taken back without a trace.
#include <algorithm>
#include <cstring>
#include <vector>

#include "../support/position_state.h"
#include "base/settings.h"
#include "bitboard/bbgen.h"
#include "console/commands.h"
#include "harness.h"
#include "movegen/attack.h"
#include "movegen/movegen.h"
#include "notation/fen.h"
#include "notation/notation.h"
#include "position/makemove.h"
#include "search/search.h"
#include "strong/fen.h"

namespace korvel::fuzz {

namespace {

// The game so far: 1. e4, so that "the earlier position" is not the
// initial one.
void playEarlierMove() {
    Move m = parseCoordinateMove("e2e4");
    m.piece = capturedPieceOnBoard(m);
    makeMove(m);
    addMove(gameHistory, m);
    refreshGameState();
}

void checkRead(bool refused, const PositionState& before, const char* how) {
    if (refused) {
        if (!(capturePositionState() == before)) fail(std::string("a refused FEN changed the position (") + how + ")");
        return;
    }
    checkPositionSound(how);
    checkGeneratorsAgree(how);
    checkMovesTakenBack(how);
}

}  // namespace

void fenInput(const uint8_t* data, size_t size) {
    std::string rest;
    const std::string line = firstLine(textOf(data, size), rest);

    // The lenient reader: a refusal names its reason.
    playEarlierMove();
    PositionState before = capturePositionState();
    const char* why = nullptr;
    loadFenQuietly(line.c_str(), why);
    checkRead(why != nullptr, before, "loadFen");
    // And with its messages, from the same earlier position.
    clearMoveList(gameHistory);
    loadFen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1");
    loadFen(line.c_str());

    // setboard's way: checked, written out whole, then set up.
    loadFen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1");
    clearChecksumHistory();
    rebuildChecksum();
    refreshGameState();
    before = capturePositionState();
    char fen[FEN_LINE_CAPACITY];
    if (wellFormedFen(line.c_str(), fen, sizeof fen)) {
        char again[FEN_LINE_CAPACITY];
        check(wellFormedFen(fen, again, sizeof again) && !strcmp(fen, again),
              "wellFormedFen's own output does not read back as itself");
        why = nullptr;
        loadFenQuietly(fen, why);
        checkRead(why != nullptr, before, "setboard");
    }

    // The strong engine's reader, on the raw line.
    static strong::Board board;
    strong::loadLeanFen(board, line.c_str());

    // As Chess960 (Shredder-FEN or X-FEN): what it reads is written as
    // X-FEN, which reads back as the same position and text.
    static strong::Board board960, again;
    if (strong::loadLeanFen(board960, line.c_str(), true)) {
        const std::string written = strong::leanFen(board960);
        check(strong::loadLeanFen(again, written.c_str(), true) && again.key == board960.key &&
                  again.castle == board960.castle && strong::leanFen(again) == written,
              "a Chess960 FEN written as X-FEN does not read back as the same position");
    }
}

}  // namespace korvel::fuzz

KORVEL_FUZZ_TARGET(fenInput)
