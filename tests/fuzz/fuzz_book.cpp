// The opening book file, sound or damaged. The input's first line is a
// game in coordinate moves (the words that are no legal move are passed
// over); the rest of the input is the book file. The book is looked up
// after the game (every reply it offers must be legal), listed (showbook),
// asked for a move (which must be legal), and the game is added to it
// (updatebook): when nothing is added the file is exactly as it was, and
// when moves are added, the file has grown by their records and the book
// holds the whole game, move after move, with every reply it held before.
#include <algorithm>
#include <array>
#include <cstring>
#include <sstream>
#include <vector>

#include "base/settings.h"
#include "book/book.h"
#include "console/commands.h"
#include "harness.h"
#include "movegen/attack.h"
#include "movegen/movegen.h"
#include "notation/notation.h"
#include "position/makemove.h"
#include "search/search.h"

namespace korvel::fuzz {

namespace {

constexpr int MAX_PLIES = 40;
constexpr size_t RECORD_SIZE = 40;

std::vector<Move> inOrder(const MoveList& game) {
    std::vector<Move> moves(game.count);
    MoveNode* n = game.head;
    for (int i = game.count - 1; i >= 0; i--, n = n->next) moves[i] = n->move;
    return moves;
}

void checkReplies(const MoveList& game) {
    BookList replies;
    probeBook(replies, game);
    filterBookReplies(replies);
    for (BookEntry* e = replies.count ? replies.head : nullptr; e; e = e->next) {
        const int* f = e->record.field;
        const Move m{f[0], f[1], f[2], f[3], f[4], f[5]};
        if (!isPlayableMove(m)) fail("the book offers a reply that cannot be played");
    }
    clearBookList(replies);
}

// The replies the book lists after each beginning of the game (0 moves,
// 1 move, ...) as from-to squares; `readable` false when the lookup found
// nothing (no such line, or a damaged one).
struct Lookup {
    bool readable;
    std::vector<std::array<int, 4>> replies;
};

std::vector<Lookup> lookUpAlong(const std::vector<Move>& moves) {
    std::vector<Lookup> found;
    MoveList line;
    for (size_t i = 0; i < moves.size(); i++) {
        BookList replies;
        Lookup l{probeBook(replies, line) != 0, {}};
        for (BookEntry* e = replies.count ? replies.head : nullptr; e; e = e->next) {
            const int* f = e->record.field;
            l.replies.push_back({f[0], f[1], f[2], f[3]});
        }
        clearBookList(replies);
        found.push_back(l);
        addMove(line, moves[i]);
    }
    clearMoveList(line);
    return found;
}

bool holds(const Lookup& l, const std::array<int, 4>& reply) {
    return std::find(l.replies.begin(), l.replies.end(), reply) != l.replies.end();
}

// After moves were added: every lookup along the game works and lists the
// game's move, and keeps every reply it listed before. (The update reads
// each chain of replies it passes whole, as a lookup does, and adds
// nothing to a book damaged there.)
void checkGameAdded(const std::vector<Move>& moves, const std::vector<Lookup>& before) {
    const std::vector<Lookup> after = lookUpAlong(moves);
    for (size_t i = 0; i < moves.size(); i++) {
        const Move& m = moves[i];
        const std::array<int, 4> reply{m.fromRow, m.fromCol, m.toRow, m.toCol};
        if (!after[i].readable || !holds(after[i], reply)) fail("after updatebook the book does not hold the game");
        if (before[i].readable)
            for (const auto& r : before[i].replies)
                if (!holds(after[i], r)) fail("updatebook lost a reply the book held");
    }
}

}  // namespace

void bookInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t nl = input.find('\n');
    const std::string gameText = nl == std::string::npos ? input : input.substr(0, nl);
    const std::string book = nl == std::string::npos ? std::string() : input.substr(nl + 1);
    const std::string path = writeFile("book.kvb", book);
    strcpy(bookFile, path.c_str());

    std::istringstream words(gameText);
    std::string word;
    while ((int)gameHistory.count < MAX_PLIES && words >> word) {
        Move m = parseCoordinateMove(word.c_str());
        if (m.fromRow < 0) continue;
        m.piece = capturedPieceOnBoard(m);
        if (!isLegalMove(m)) continue;
        makeMove(m);
        addMove(gameHistory, m);
        refreshGameState();
    }

    checkReplies(gameHistory);
    showBook(gameHistory);
    Move chosen;
    int choice, count;
    bookInUse = 1;
    if (pickBookMove(gameHistory, chosen, choice, count)) {
        if (!isPlayableMove(chosen)) fail("the book chose a move that cannot be played");
        if (choice < 1 || choice > count) fail("the book's choice is not one of its replies");
    }

    const std::vector<Move> moves = inOrder(gameHistory);
    const std::vector<Lookup> before = lookUpAlong(moves);
    const int added = updateBook(gameHistory);
    const std::string after = readFile(path);
    if (added < 0) fail("updatebook returned a negative count");
    if (added == 0 && after != book) fail("updatebook added nothing but changed the book file");
    if (added > 0) {
        if (after.size() != book.size() + added * RECORD_SIZE)
            fail("updatebook's count does not match the records the file gained");
        checkGameAdded(moves, before);
    }
}

}  // namespace korvel::fuzz

KORVEL_FUZZ_TARGET(bookInput)
