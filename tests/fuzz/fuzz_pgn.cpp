// The PGN reader on a file of several games. The input is the file. Each
// game read leaves a sound position, its moves taken back one by one lead
// to its start through sound positions, and a game from the initial
// position, written to the game log, reads back as the same moves. Then the
// book is built from the file (buildpgn) into an empty book, which must
// afterwards hold the first plies of each such game. The review's own
// reader reads the file too (no search): its moves are legal, each one's
// text reads back as the same move, and each game written by the review's
// writer reads back as the same moves.
#include <cstring>
#include <vector>

#include "base/settings.h"
#include "book/book.h"
#include "book/pgn.h"
#include "console/commands.h"
#include "harness.h"
#include "movegen/movegen.h"
#include "position/makemove.h"
#include "position/position.h"
#include "review/review.h"

namespace korvel::fuzz {

namespace {

constexpr int BOOK_PLIES = 10;

// Playing order (the list keeps the newest first).
std::vector<Move> inOrder(const MoveList& game) {
    std::vector<Move> moves(game.count);
    MoveNode* n = game.head;
    for (int i = game.count - 1; i >= 0; i--, n = n->next) moves[i] = n->move;
    return moves;
}

bool sameLine(const std::vector<Move>& a, const std::vector<Move>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (!movesEqual(a[i], b[i])) return false;
    return true;
}

// Takes the game back move by move to where it began.
void takeBack(const std::vector<Move>& moves) {
    for (size_t i = moves.size(); i-- > 0;) {
        unmakeMove(moves[i]);
        refreshGameState();
        checkPositionSound("a PGN game taken back");
    }
}

bool atInitialPosition() {
    static const int BACK[8] = {ROOK, KNIGHT, BISHOP, QUEEN, KING, BISHOP, KNIGHT, ROOK};
    for (int c = 0; c < 8; c++) {
        const Square &w = pos.board[0][c], &b = pos.board[7][c];
        if (w.piece != BACK[c] || w.colour != WHITE || b.piece != BACK[c] || b.colour != BLACK) return false;
        if (pos.board[1][c].piece != PAWN || pos.board[1][c].colour != WHITE) return false;
        if (pos.board[6][c].piece != PAWN || pos.board[6][c].colour != BLACK) return false;
        for (int r = 2; r < 6; r++)
            if (pos.board[r][c].piece != EMPTY) return false;
    }
    return pos.sideToMove == WHITE;
}

// The game written by the log and read back.
void checkLogReadsBack(const std::vector<Move>& moves) {
    remove(gameLogFile);
    MoveList game;
    for (const Move& m : moves) addMove(game, m);
    writeGameLog(game);
    clearMoveList(game);
    FILE* f = fopen(gameLogFile, "rt");
    if (!f) {
        fail("the game log was not written");
        return;
    }
    const bool read = readPgnGame(f, game);
    fclose(f);
    if (!read || !sameLine(inOrder(game), moves)) fail("a game written to the log reads back as other moves");
    clearMoveList(game);
}

// Each game's first plies must be found in the book, move after move.
void checkBookHolds(const std::vector<Move>& moves) {
    MoveList line;
    const size_t plies = moves.size() < (size_t)BOOK_PLIES ? moves.size() : BOOK_PLIES;
    for (size_t i = 0; i < plies; i++) {
        BookList replies;
        probeBook(replies, line);
        bool found = false;
        for (BookEntry* e = replies.count ? replies.head : nullptr; e; e = e->next) {
            const int* f = e->record.field;
            if (f[0] == moves[i].fromRow && f[1] == moves[i].fromCol && f[2] == moves[i].toRow &&
                f[3] == moves[i].toCol)
                found = true;
        }
        clearBookList(replies);
        if (!found) {
            fail("a move of a game built into the book is missing from it");
            break;
        }
        addMove(line, moves[i]);
    }
    clearMoveList(line);
}

// Every game as the review reads it, its moves' text, and its writing.
void checkReviewReader(const std::string& text) {
    size_t at = 0;
    review::Game game;
    static strong::Board b;
    int games = 0;
    while (review::readGame(text, at, game)) {
        if (++games > 1000) break;
        if (game.comments.size() != game.moves.size() + 1) fail("the review's reader lost a comment slot");
        if (game.badStart) continue;
        if (!review::setUpStart(b, game)) {
            fail("the review's reader kept a start it cannot set up");
            continue;
        }
        for (const strong::SMove m : game.moves) {
            const std::string san = review::sanText(b, m);
            if (review::readSan(b, san) != m) fail("a move written by the review reads back as another");
            if (!strong::makeMove(b, m)) {
                fail("the review's reader kept an illegal move");
                break;
            }
            if (b.undoCount > strong::MAX_KEYS - 16) b.keyCount = b.undoCount = 0;
        }
        review::GameReview unmarked;
        unmarked.plies.resize(game.moves.size());
        const std::string written = review::writeGame(game, unmarked);
        size_t back = 0;
        review::Game again;
        if (!review::readGame(written, back, again) || again.moves != game.moves || again.result != game.result)
            fail("a game written by the review reads back as another game");
    }
}

}  // namespace

void pgnInput(const uint8_t* data, size_t size) {
    const std::string path = writeFile("games.pgn", std::string(reinterpret_cast<const char*>(data), size));
    strcpy(gameLogFile, (folder() + "/log.pgn").c_str());
    const int counted = countPgnGames(path.c_str());

    std::vector<std::vector<Move>> fromStart;
    FILE* f = fopen(path.c_str(), "rt");
    MoveList game;
    int games = 0;
    while (readPgnGame(f, game)) {
        games++;
        checkPositionSound("a PGN game read");
        const std::vector<Move> moves = inOrder(game);
        const bool fromFen = pgnGameFromFen;
        takeBack(moves);
        if (!fromFen) {
            if (!atInitialPosition()) fail("a PGN game taken back does not reach the initial position");
            fromStart.push_back(moves);
            checkLogReadsBack(moves);
        }
    }
    clearMoveList(game);
    fclose(f);
    if (games != counted) fail("the counting pass and the reading pass find different numbers of games");

    writeFile("book.kvb", "");
    strcpy(bookFile, (folder() + "/book.kvb").c_str());
    buildBookFromPgn(path.c_str(), BOOK_PLIES);
    setInitialPosition();
    for (const auto& moves : fromStart)
        if (!moves.empty()) checkBookHolds(moves);

    checkReviewReader(std::string(reinterpret_cast<const char*>(data), size));
}

}  // namespace korvel::fuzz

KORVEL_FUZZ_TARGET(pgnInput)
