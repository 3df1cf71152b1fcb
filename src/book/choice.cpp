#include "book/book.h"

#include "base/clock.h"
#include "base/output.h"
#include "base/settings.h"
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
        if (!moveOnBoard(m)) continue;
        m.piece = capturedPieceOnBoard(m);
        if (isPlayableMove(m)) appendMove(moves, m);
    }
    clearBookList(book);
    return moves.count;
}

}  // namespace

bool pickBookMove(const MoveList& gameMoves, Move& chosen, int& choice, int& count) {
    if (!bookInUse) return false;
    MoveList replies;
    const int n = bookReplies(gameMoves, replies);
    if (n == 0) {
        bookInUse = 0;
        return false;
    }
    const int r = nextRandom();
    int i = (int)((float)r * (1.0f / 32767) * (float)(n - 1));
    if (i < 0) i = 0;
    if (i > n - 1) i = n - 1;
    MoveNode* node = replies.head;
    for (int k = 0; k < i; k++) node = node->next;
    chosen = node->move;
    clearMoveList(replies);
    choice = i + 1;
    count = n;
    return true;
}

bool chooseBookMove(const MoveList& gameMoves, Move& chosen) {
    int choice, count;
    if (!pickBookMove(gameMoves, chosen, choice, count)) return false;
    out("Book: Choosing %d/%d\n", choice, count);
    return true;
}

}  // namespace korvel
