// The move readers: coordinate (e2e4, e7e8q) and algebraic (Nf3, exd5,
// O-O). The input's first byte picks a start position; its words are then
// read one by one as a typed move is: coordinate first, then algebraic.
// Whatever a reader returns must be a legal move of the position (or no
// move, or "ambiguous"); a move found is written back in both notations,
// which must read back as the same move, and is played, so that the next
// word is read in the position it leads to, where the three move
// generators must agree.
#include <cstring>
#include <sstream>

#include "console/commands.h"
#include "harness.h"
#include "movegen/attack.h"
#include "movegen/movegen.h"
#include "notation/fen.h"
#include "notation/notation.h"
#include "position/makemove.h"
#include "search/search.h"

namespace korvel::fuzz {

namespace {

// Castling both ways, en passant, promotions with and without capture,
// pieces that two or three of a kind can move to the same square.
const char* const POSITIONS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "1k6/8/8/8/Q3Q3/8/8/Q3K3 w - - 0 1",
    "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1",
    "4k3/8/8/2N1N3/8/2N1N3/8/R3K2R w KQ - 0 1",
    "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 30",
};
constexpr int POSITION_COUNT = sizeof POSITIONS / sizeof POSITIONS[0];
constexpr int MAX_WORDS = 64;

bool sameMove(const Move& a, const Move& b) {
    return a.fromRow == b.fromRow && a.fromCol == b.fromCol && a.toRow == b.toRow && a.toCol == b.toCol &&
           a.promote == b.promote;
}

std::string quoted(const std::string& word) { return "\"" + word + "\""; }

// The move the word stands for, checked; fromRow -1 when none.
Move readWord(const std::string& word) {
    Move none{-1, 0, 0, 0, 0, 0};
    Move c = parseCoordinateMove(word.c_str());
    if (c.fromRow >= 0) {
        c.piece = capturedPieceOnBoard(c);
        const bool legal = isLegalMove(c);
        const Move listed = legalMoveLike(c);
        if (legal != (listed.fromRow >= 0))
            fail("the legality test and the generator disagree on coordinate move " + quoted(word));
        if (legal) return c;
    }
    Move a = parseAlgebraicMove(word.c_str());
    if (a.fromRow == -2 || a.fromRow == -1) return none;
    if (a.fromRow < 0 || a.fromRow > 7 || a.fromCol < 0 || a.fromCol > 7 || a.toRow < 0 || a.toRow > 7 ||
        a.toCol < 0 || a.toCol > 7)
        fail("the algebraic reader returned a move off the board for " + quoted(word));
    // Castling words come back unchecked; the position decides.
    a.piece = capturedPieceOnBoard(a);
    const Move listed = legalMoveLike(a);
    bool castlingWord = false;
    for (const char* w : {"o-o", "0-0", "O-O", "o-o-o", "0-0-0", "O-O-O"})
        if (word == w) castlingWord = true;
    if (!castlingWord && listed.fromRow < 0)
        fail("the algebraic reader returned a move that is not legal for " + quoted(word));
    if (castlingWord && (isLegalMove(a) != 0) != (listed.fromRow >= 0))
        fail("the legality test and the generator disagree on castling " + quoted(word));
    return listed.fromRow >= 0 ? a : none;
}

void checkWrittenForms(const Move& m, const std::string& word) {
    char text[16];
    moveToCoordinate(m, text);
    Move back = parseCoordinateMove(text);
    if (!sameMove(back, m)) fail(std::string("coordinate text ") + text + " reads back as another move, from " + quoted(word));
    moveToAlgebraic(m, text);
    back = parseAlgebraicMove(text);
    if (!sameMove(back, m)) fail(std::string("algebraic text ") + text + " reads back as another move, from " + quoted(word));
}

}  // namespace

void movesInput(const uint8_t* data, size_t size) {
    if (size == 0) return;
    loadFen(POSITIONS[data[0] % POSITION_COUNT]);
    clearChecksumHistory();
    rebuildChecksum();
    refreshGameState();
    std::istringstream words(textOf(data + 1, size - 1));
    std::string word;
    for (int n = 0; n < MAX_WORDS && words >> word; n++) {
        // testalg's reading, with its message.
        char buf[40];
        snprintf(buf, sizeof buf, "%s", word.c_str());
        const Move m = readWord(buf);
        if (m.fromRow < 0) continue;
        checkWrittenForms(m, word);
        makeMove(m);
        addMove(gameHistory, m);
        refreshGameState();
        checkPositionSound(word.c_str());
        // Castling rights and en passant as play leaves them.
        checkGeneratorsAgree(word.c_str());
    }
}

}  // namespace korvel::fuzz

KORVEL_FUZZ_TARGET(movesInput)
