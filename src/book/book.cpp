#include "book/book.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/fatal.h"
#include "base/output.h"
#include "base/settings.h"
#include "book/format.h"
#include "book/pgn.h"
#include "movegen/attack.h"
#include "notation/notation.h"
#include "position/position.h"

namespace korvel {

namespace {

constexpr long RECORD_SIZE = KORVEL_RECORD_SIZE;

enum Field { FROM_ROW, FROM_COL, TO_ROW, TO_COL, PIECE, PROMOTE, OWN_OFFSET, SIBLING, CHILD, SCORE };

// The file is read and written in place. Every read goes through here, so
// that a damaged or foreign file can never send a walk outside the whole
// records of the file or round a loop of links: in a sound book a walk
// visits each record at most once, so more reads than records means a loop.
struct BookFile {
    FILE* file = nullptr;
    long size = 0;
    long reads = 0;
    const char* problem = nullptr;
    long problemOffset = 0;

    long recordCount() const { return size / RECORD_SIZE; }

    bool fail(const char* what, long offset) {
        if (!problem) {
            problem = what;
            problemOffset = offset;
        }
        return false;
    }

    bool open(const char* mode) {
        file = fopen(bookFile, mode);
        if (!file) return false;
        if (fseek(file, 0, SEEK_END) != 0) return fail("it cannot be searched", 0);
        size = ftell(file);
        if (size < 0) return fail("it cannot be searched", 0);
        return true;
    }

    void close() {
        if (file) fclose(file);
        file = nullptr;
    }

    bool read(long offset, BookRecord& r) {
        if (offset < 0 || offset % RECORD_SIZE != 0) return fail("a link is not on a record boundary", offset);
        if (offset + RECORD_SIZE > size) return fail("a link points beyond the end of the file", offset);
        if (++reads > recordCount()) return fail("its links run in a loop", offset);
        unsigned char bytes[RECORD_SIZE];
        if (fseek(file, offset, SEEK_SET) != 0 || fread(bytes, 1, RECORD_SIZE, file) != (size_t)RECORD_SIZE)
            return fail("a record cannot be read", offset);
        for (int i = 0; i < 10; i++) {
            uint32_t v = (uint32_t)bytes[4 * i] | (uint32_t)bytes[4 * i + 1] << 8 | (uint32_t)bytes[4 * i + 2] << 16 |
                         (uint32_t)bytes[4 * i + 3] << 24;
            r.field[i] = (int32_t)v;
        }
        return true;
    }

    bool write(long offset, const BookRecord& r) {
        unsigned char bytes[RECORD_SIZE];
        for (int i = 0; i < 10; i++) {
            uint32_t v = (uint32_t)r.field[i];
            bytes[4 * i] = (unsigned char)(v & 0xFF);
            bytes[4 * i + 1] = (unsigned char)(v >> 8 & 0xFF);
            bytes[4 * i + 2] = (unsigned char)(v >> 16 & 0xFF);
            bytes[4 * i + 3] = (unsigned char)(v >> 24 & 0xFF);
        }
        if (fseek(file, offset, SEEK_SET) != 0 || fwrite(bytes, 1, RECORD_SIZE, file) != (size_t)RECORD_SIZE ||
            fflush(file) != 0)
            return fail("a record cannot be written", offset);
        if (offset + RECORD_SIZE > size) size = offset + RECORD_SIZE;
        return true;
    }
};

// A link field must say "none" (-1) or name an offset; anything else is a
// damaged record, caught here before the walk follows it.
bool linkLooksSound(int link) { return link >= -1; }

// The same for a link that the walk reads but does not follow: it must be
// "none" or name a whole record of the file.
bool linkNamesRecord(const BookFile& book, int link) {
    return link == -1 || (link >= 0 && link % RECORD_SIZE == 0 && link + RECORD_SIZE <= book.size);
}

bool sameSquares(const BookRecord& r, const Move& m) {
    return r.field[FROM_ROW] == m.fromRow && r.field[FROM_COL] == m.fromCol && r.field[TO_ROW] == m.toRow &&
           r.field[TO_COL] == m.toCol;
}

// The game's moves in playing order (the game list keeps the newest first).
std::vector<Move> playingOrder(const MoveList& gameMoves) {
    std::vector<Move> moves(gameMoves.count);
    MoveNode* n = gameMoves.head;
    for (int i = gameMoves.count - 1; i >= 0; i--) {
        moves[i] = n->move;
        n = n->next;
    }
    return moves;
}

BookRecord newRecord(const Move& m, long offset) {
    BookRecord r;
    r.field[FROM_ROW] = m.fromRow;
    r.field[FROM_COL] = m.fromCol;
    r.field[TO_ROW] = m.toRow;
    r.field[TO_COL] = m.toCol;
    r.field[PIECE] = m.piece;
    r.field[PROMOTE] = m.promote;
    r.field[OWN_OFFSET] = (int)offset;
    r.field[SIBLING] = -1;
    r.field[CHILD] = -1;
    r.field[SCORE] = 0;
    return r;
}

void reportDamage(const BookFile& book) {
    out("*** Book file [%s] is damaged (%s, offset %ld): nothing was added\n", bookFile, book.problem,
        book.problemOffset);
}

}  // namespace

bool korvelBookSignature(const unsigned char* first, long long size) {
    if (size < RECORD_SIZE) return false;
    int field[10];
    for (int i = 0; i < 10; i++)
        field[i] = (int32_t)((uint32_t)first[4 * i] | (uint32_t)first[4 * i + 1] << 8 |
                             (uint32_t)first[4 * i + 2] << 16 | (uint32_t)first[4 * i + 3] << 24);
    for (int f = FROM_ROW; f <= TO_COL; f++)
        if (field[f] < 0 || field[f] > 7) return false;
    auto link = [size](int l) { return l == -1 || (l >= 0 && l % RECORD_SIZE == 0 && l + RECORD_SIZE <= size); };
    return field[OWN_OFFSET] == 0 && link(field[SIBLING]) && link(field[CHILD]);
}

void addBookMove(BookList& list, const BookRecord& r) {
    BookEntry* e = allocationMustFail() ? nullptr : (BookEntry*)malloc(sizeof(BookEntry));
    if (!e) fatalOutOfMemory("Error allocating memory in addBookMove");
    e->record = r;
    e->next = list.count > 0 ? list.head : nullptr;
    list.head = e;
    if (list.count == 0) list.tail = e;
    list.count++;
}

void clearBookList(BookList& list) {
    BookEntry* e = list.count > 0 ? list.head : nullptr;
    while (e) {
        BookEntry* next = e->next;
        free(e);
        e = next;
    }
    list.count = 0;
    list.head = list.tail = nullptr;
}

int probeBook(BookList& result, const MoveList& gameMoves) {
    clearBookList(result);
    BookFile book;
    if (!book.open("rb")) {
        book.close();
        return 0;
    }
    std::vector<Move> moves = playingOrder(gameMoves);
    BookRecord r;
    long offset = 0;
    for (const Move& m : moves) {
        for (;;) {
            if (!book.read(offset, r)) {
                book.close();
                return 0;
            }
            if (sameSquares(r, m)) {
                if (r.field[CHILD] == -1 || !linkLooksSound(r.field[CHILD])) {
                    book.close();
                    return 0;
                }
                offset = r.field[CHILD];
                break;
            }
            if (r.field[SIBLING] == -1 || !linkLooksSound(r.field[SIBLING])) {
                book.close();
                return 0;
            }
            offset = r.field[SIBLING];
        }
    }
    for (;;) {
        if (!book.read(offset, r) || !linkLooksSound(r.field[SIBLING])) {
            // A chain that breaks off half-way is no list of replies.
            clearBookList(result);
            book.close();
            return 0;
        }
        addBookMove(result, r);
        if (r.field[SIBLING] == -1) break;
        offset = r.field[SIBLING];
    }
    book.close();
    return 1;
}

int filterBookReplies(BookList& list) {
    // The legality test notes why it refused; the book's refusals are no
    // news for the debugging report of the user's last move.
    const int savedFailCondition = moveFailCondition;
    BookEntry* kept = nullptr;
    BookEntry* keptTail = nullptr;
    int count = 0;
    BookEntry* e = list.count > 0 ? list.head : nullptr;
    while (e) {
        BookEntry* next = e->next;
        int* f = e->record.field;
        bool legal = false;
        if (f[FROM_ROW] >= 0 && f[FROM_ROW] <= 7 && f[FROM_COL] >= 0 && f[FROM_COL] <= 7 && f[TO_ROW] >= 0 &&
            f[TO_ROW] <= 7 && f[TO_COL] >= 0 && f[TO_COL] <= 7) {
            const Square& from = pos.board[f[FROM_ROW]][f[FROM_COL]];
            const Square& to = pos.board[f[TO_ROW]][f[TO_COL]];
            // The captured piece comes from the board, never from the file.
            int captured = to.piece;
            if (from.piece == PAWN && f[FROM_COL] != f[TO_COL] && to.piece == EMPTY) captured = EP_CAPTURE;
            // A pawn reaching the last row must become a piece, and nothing
            // else may: a record that says otherwise is no move of this game.
            const int promote = f[PROMOTE];
            const bool lastRow = from.piece == PAWN && (f[TO_ROW] == 0 || f[TO_ROW] == 7);
            const bool promotionSound = lastRow ? promote >= KNIGHT && promote <= QUEEN : promote == 0;
            Move m{f[FROM_ROW], f[FROM_COL], f[TO_ROW], f[TO_COL], captured, promote};
            if (promotionSound && isLegalMove(m)) {
                f[PIECE] = captured;
                legal = true;
            }
        }
        if (legal) {
            e->next = nullptr;
            if (keptTail)
                keptTail->next = e;
            else
                kept = e;
            keptTail = e;
            count++;
        } else {
            free(e);
        }
        e = next;
    }
    list.head = kept;
    list.tail = keptTail;
    list.count = count;
    moveFailCondition = savedFailCondition;
    return count;
}

namespace {

// Adds the moves (playing order) to the open book; returns the count
// appended, or -1 when the book turned out to be damaged (nothing written).
int addMovesToBook(BookFile& book, const std::vector<Move>& moves) {
    const size_t n = moves.size();
    if (book.size % RECORD_SIZE != 0) {
        book.fail("it ends in the middle of a record", book.size);
        return -1;
    }
    if (book.size + (long)(n * RECORD_SIZE) > INT_MAX) {
        book.fail("it has no room left for offsets", book.size);
        return -1;
    }

    size_t next = 0;  // the first move still to be appended
    BookRecord current;
    long currentOffset = 0;
    int added = 0;

    if (book.size == 0) {
        // An empty book: the first move becomes the root record.
        current = newRecord(moves[0], 0);
        if (!book.write(0, current)) return added;
        added = 1;
        next = 1;
    } else {
        long offset = 0;
        bool placed = false;
        for (size_t i = 0; i < n && !placed; i++) {
            // The whole chain of replies is read, as a lookup reads it, and
            // every record of it checked, before anything is written: a
            // damaged chain is never written into, even when the game's
            // move comes before the damage.
            long matchOffset = -1, lastOffset = -1;
            BookRecord match, last;
            for (;;) {
                BookRecord r;
                if (!book.read(offset, r)) return -1;
                if (r.field[OWN_OFFSET] != offset) {
                    book.fail("a record does not hold its own offset", offset);
                    return -1;
                }
                if (!linkLooksSound(r.field[SIBLING]) || !linkLooksSound(r.field[CHILD])) {
                    book.fail("a record holds a broken link", offset);
                    return -1;
                }
                if (matchOffset < 0 && sameSquares(r, moves[i])) {
                    match = r;
                    matchOffset = offset;
                } else if (!linkNamesRecord(book, r.field[CHILD])) {
                    // A link the walk never follows, checked all the same.
                    book.fail("a record holds a broken link", offset);
                    return -1;
                }
                if (r.field[SIBLING] == -1) {
                    last = r;
                    lastOffset = offset;
                    break;
                }
                offset = r.field[SIBLING];
            }
            if (matchOffset >= 0) {
                current = match;
                currentOffset = matchOffset;
                if (current.field[CHILD] == -1) {
                    next = i + 1;
                    placed = true;
                } else {
                    offset = current.field[CHILD];
                }
                continue;
            }
            // A new last sibling.
            long newOffset = book.size;
            BookRecord r = newRecord(moves[i], newOffset);
            if (!book.write(newOffset, r)) return added;
            last.field[SIBLING] = (int)newOffset;
            if (!book.write(lastOffset, last)) return added;
            current = r;
            currentOffset = newOffset;
            added = 1;
            next = i + 1;
            placed = true;
        }
        // Every move was found and the last one has replies: nothing to add.
        if (!placed) return 0;
    }

    // The rest hang below the current record as a single line.
    for (size_t i = next; i < n; i++) {
        long newOffset = book.size;
        BookRecord r = newRecord(moves[i], newOffset);
        if (!book.write(newOffset, r)) return added;
        current.field[CHILD] = (int)newOffset;
        if (!book.write(currentOffset, current)) return added;
        current = r;
        currentOffset = newOffset;
        added++;
    }
    return added;
}

int updateBookMoves(const MoveList& gameMoves) {
    if (gameMoves.count == 0) return 0;
    BookFile book;
    if (!book.open("rb+")) {
        if (!book.file)
            out("*** Book file [%s] cannot be opened for update: nothing was added\n", bookFile);
        else
            reportDamage(book);
        book.close();
        return 0;
    }
    int added = addMovesToBook(book, playingOrder(gameMoves));
    if (added < 0) {
        reportDamage(book);
        added = 0;
    } else if (book.problem) {
        out("*** Book file [%s]: %s (offset %ld); %d moves were added before it\n", bookFile, book.problem,
            book.problemOffset, added);
    }
    book.close();
    return added;
}

}  // namespace

namespace {

// Games are added to books of Korvel's own format only; a Polyglot book is
// left as it is.
bool refusePolyglotBook() {
    if (examineBookFile(bookFile).format != BookFormat::Polyglot) return false;
    out("*** Book file [%s] is a Polyglot book: games are added only to Korvel's own books; nothing was added\n",
        bookFile);
    return true;
}

}  // namespace

int updateBook(const MoveList& gameMoves) {
    if (gameMoves.count > 0 && refusePolyglotBook()) return 0;
    if (gameMoves.count > 0 && startFen[0] != 0) {
        // The book holds games from the initial position only.
        out("*** This game did not start from the initial position: nothing was added\n");
        return 0;
    }
    return updateBookMoves(gameMoves);
}

bool createBook() {
    FILE* f = fopen(bookFile, "wb");
    if (!f) return false;
    BookRecord r = newRecord(Move{1, 4, 3, 4, 0, 0}, 0);
    BookFile book;
    book.file = f;
    bool written = book.write(0, r);
    bool closed = fclose(f) == 0;
    return written && closed;
}

int buildBookFromPgn(const char* fileName, int maxPlies) {
    if (!bookEnabled) {
        out("*** You must be in book mode to update it's contents\n");
        return 0;
    }
    if (refusePolyglotBook()) return 0;
    const int games = countPgnGames(fileName);
    MoveList game;
    FILE* f = fopen(fileName, "rt");
    if (!f) {
        out("PGN File Does not exist\n");
        return 0;
    }
    int total = 0;
    int number = 0;
    while (readPgnGame(f, game)) {
        number++;
        out("Game #%d/%d contains %d moves. ", number, games, game.count);
        flushOut();
        if (pgnGameFromFen) {
            out("Skipped: it starts from a set-up position.\n");
            continue;
        }
        // Keep the first maxPlies plies: the oldest moves sit at the tail.
        int keep = maxPlies > 0 ? maxPlies : 0;
        while (game.count > keep) removeFirstMove(game);
        int added = updateBookMoves(game);
        out("Added %d moves.\n", added);
        total += added;
    }
    clearMoveList(game);
    out("\n\nA total of %d moves were added to the book.\n", total);
    fclose(f);
    return total;
}

void showBook(const MoveList& gameMoves) {
    if (!bookEnabled) {
        out("\t* You must have the book enabled to view it's contents\n");
        out("\n");
        return;
    }
    if (checkBookInUse().format == BookFormat::Polyglot) {
        // The replies with their weights, heaviest first.
        std::vector<polyglot::Reply> replies;
        polyglotRepliesHere(bookFile, replies);
        out("\tThere are %d moves in the book\n", (int)replies.size());
        for (const polyglot::Reply& r : replies) {
            char text[16];
            moveToAlgebraic(r.move, text);
            out("\t%-8s weight=%d\n", text, r.weight);
        }
        out("\n");
        flushOut();
        return;
    }
    BookList list;
    probeBook(list, gameMoves);
    filterBookReplies(list);
    out("\tThere are %d moves in the book\n", list.count);
    for (BookEntry* e = list.count > 0 ? list.head : nullptr; e; e = e->next) {
        const int* f = e->record.field;
        char text[16];
        moveToAlgebraic(Move{f[FROM_ROW], f[FROM_COL], f[TO_ROW], f[TO_COL], f[PIECE], f[PROMOTE]}, text);
        out("\t%-8s score=%d\n", text, f[SCORE]);
    }
    out("\n");
    flushOut();
    clearBookList(list);
}

}  // namespace korvel
