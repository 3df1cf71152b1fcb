// The opening book file: 40-byte records linked into a tree of moves.
#pragma once
#include "position/movelist.h"

namespace korvel {
struct BookPick;
}

namespace korvel {

struct BookRecord {
    int field[10];  // from row, from col, to row, to col, piece, promote, own offset, sibling, child, score
};

struct BookEntry {
    BookRecord record;
    BookEntry* next;
};

struct BookList {
    int count = 0;
    BookEntry* head = nullptr;
    BookEntry* tail = nullptr;
};

// Korvel's own format: records of 40 bytes (ten little-endian 32-bit
// fields). A file of `size` bytes is taken for one when its first record,
// `first` (40 bytes), is a sound root: its squares on the board, its own
// offset 0, its sibling and child links none (-1) or whole records of the
// file. The rest of the file may still be damaged; the walk copes.
constexpr int KORVEL_RECORD_SIZE = 40;
bool korvelBookSignature(const unsigned char* first, long long size);

void addBookMove(BookList& list, const BookRecord& r);
void clearBookList(BookList& list);

// Lists the book replies after the game moves (newest first); 1 when any.
int probeBook(BookList& result, const MoveList& gameMoves);
// Keeps only the replies playable in the current position (the position the
// game moves lead to): the captured piece is taken from the board, and an
// entry that is not a legal move (a promotion piece included) is dropped. Returns the number kept; 0 means the game has left the book.
int filterBookReplies(BookList& list);
int updateBook(const MoveList& gameMoves);
// Writes a new book holding the single record 1. e4; false when it cannot.
bool createBook();
int buildBookFromPgn(const char* fileName, int maxPlies);
void showBook(const MoveList& gameMoves);

// While the book is in use (bookInUse): one of its replies for the game so
// far, chosen at random (Korvel's book) or by weight (a Polyglot book,
// bestBookMove: the heaviest) and announced ("Book: Choosing i/n", with
// "(weight w of t)" from a Polyglot book); when it has none, or the file is
// no book (format.h), the book is left for the rest of the game and false
// returned. Every reply is legal in the position on the board.
bool chooseBookMove(const MoveList& gameMoves, Move& chosen);
// The same choice without the announcement: reply `choice` of `count`.
bool pickBookMove(const MoveList& gameMoves, Move& chosen, int& choice, int& count);
bool pickBookReply(const MoveList& gameMoves, BookPick& pick);

}  // namespace korvel
