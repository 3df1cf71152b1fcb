/*
 * Chooses one book reply for the position on the board. pickBookReply asks checkBookInUse for the
 * file's format, hands over to the matching picker and collects the result in a BookPick;
 * pickBookMove and chooseBookMove unwrap that pick, the latter also printing it. A failed pick
 * clears bookInUse, and while that stays 0 later calls return without opening the file.
 */
#include "book/book.h"

#include <vector>

#include "base/clock.h"
#include "base/output.h"
#include "base/settings.h"
#include "book/format.h"
#include "movegen/attack.h"
#include "position/position.h"

namespace korvel {

namespace {

// The book's replies for the game so far, each checked in this position:
// its captured piece taken from the board, and dropped unless legal.
int bookReplies(const MoveList& gameMoves, MoveList& moves) {
    BookList book;
    probeBook(book, gameMoves);
    BookEntry* e = book.head;
    for (int i = 0; i < book.count && e; i++, e = e->next) {
        const int* f = e->record.field;
        Move m{f[0], f[1], f[2], f[3], f[4], f[5]};
        // The squares are tested before capturedPieceOnBoard uses them to look at the board.
        if (!moveOnBoard(m)) continue;
        m.piece = capturedPieceOnBoard(m);
        if (isPlayableMove(m)) appendMove(moves, m);
    }
    clearBookList(book);
    return moves.count;
}

// Korvel's own book: any stored reply at random, the first one stored
// almost never.
bool pickKorvelMove(const MoveList& gameMoves, BookPick& pick) {
    MoveList replies;
    const int n = bookReplies(gameMoves, replies);
    if (n == 0) return false;
    const int r = nextRandom();
    // Truncation maps the draw onto 0 to n - 1: with n = 4, r = 16000 gives 1.46 and so index 1,
    // while index 3 needs r to reach 32767. The clamps below keep the walk inside the list if r
    // falls outside 0 to 32767.
    int i = (int)((float)r * (1.0f / 32767) * (float)(n - 1));
    if (i < 0) i = 0;
    if (i > n - 1) i = n - 1;
    MoveNode* node = replies.head;
    for (int k = 0; k < i; k++) node = node->next;
    pick.move = node->move;
    clearMoveList(replies);
    pick.choice = i + 1;
    pick.count = n;
    return true;
}

// A Polyglot book: by the replies' weights, the position's key finding them.
bool pickPolyglotMove(BookPick& pick) {
    std::vector<polyglot::Reply> replies;
    if (!polyglotRepliesHere(bookFile, replies)) return false;
    // Two 15-bit draws joined make the 30-bit number that chooseReply scales by the total weight.
    const uint32_t random = (uint32_t)nextRandom() << 15 | (uint32_t)nextRandom();
    const int i = polyglot::chooseReply(replies, bestBookMove != 0, random);
    // Negative when the list is empty or its weights sum to 0; pick is still untouched here.
    if (i < 0) return false;
    pick.move = replies[i].move;
    pick.choice = i + 1;
    pick.count = (int)replies.size();
    pick.polyglot = true;
    pick.weight = replies[i].weight;
    pick.totalWeight = 0;
    for (const polyglot::Reply& r : replies) pick.totalWeight += r.weight;
    return true;
}

}  // namespace

bool pickBookReply(const MoveList& gameMoves, BookPick& pick) {
    pick = BookPick{};
    if (!bookInUse) return false;
    const BookFormat format = checkBookInUse().format;
    bool found = false;
    if (format == BookFormat::Korvel)
        found = pickKorvelMove(gameMoves, pick);
    else if (format == BookFormat::Polyglot)
        found = pickPolyglotMove(pick);
    // An unreadable or refused file ends up here too, not just a position without a usable reply.
    if (!found) bookInUse = 0;
    return found;
}

bool pickBookMove(const MoveList& gameMoves, Move& chosen, int& choice, int& count) {
    BookPick pick;
    if (!pickBookReply(gameMoves, pick)) return false;
    chosen = pick.move;
    choice = pick.choice;
    count = pick.count;
    return true;
}

bool chooseBookMove(const MoveList& gameMoves, Move& chosen) {
    BookPick pick;
    if (!pickBookReply(gameMoves, pick)) return false;
    chosen = pick.move;
    if (pick.polyglot)
        out("Book: Choosing %d/%d (weight %d of %d)\n", pick.choice, pick.count, pick.weight, pick.totalWeight);
    else
        out("Book: Choosing %d/%d\n", pick.choice, pick.count);
    return true;
}

}  // namespace korvel
