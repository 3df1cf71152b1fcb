/*
 * Takes a Polyglot book from raw bytes to a chosen move. For a lookup, positionKey hashes the
 * board in pos, entriesOf finds that key's entries by binary search, legalReplies turns them into
 * moves through boardMove, and chooseReply returns an index into that list. scanBook is the
 * separate pass over the whole file; the key order it verifies is what the binary search depends
 * on. The key and the moves both come from pos, so the position must not change between those
 * steps.
 */
#include "book/polyglot.h"

#include <algorithm>

#include "movegen/attack.h"
#include "position/position.h"

namespace korvel::polyglot {

namespace {

// The format's kind of a piece: black pawn 0, white pawn 1, black knight 2,
// ... white king 11.
int kindOf(const Square& s) { return 2 * (s.piece - PAWN) + (s.colour == WHITE ? 1 : 0); }

bool holds(int row, int col, int colour, int piece) {
    const Square& s = pos.board[row][col];
    return s.piece == piece && s.colour == colour;
}

bool readAt(FILE* f, long long offset, unsigned char* bytes, size_t n) {
    return fseeko(f, (off_t)offset, SEEK_SET) == 0 && fread(bytes, 1, n, f) == n;
}

bool entryAt(FILE* f, long long index, Entry& e) {
    unsigned char bytes[ENTRY_SIZE];
    if (!readAt(f, index * ENTRY_SIZE, bytes, ENTRY_SIZE)) return false;
    e = decodeEntry(bytes);
    return true;
}

}  // namespace

// Builds each number by shifts, so the result does not depend on the machine's byte order: move
// bytes 0x12, 0x34 give 0x1234.
Entry decodeEntry(const unsigned char* b) {
    Entry e;
    for (int i = 0; i < 8; i++) e.key = e.key << 8 | b[i];
    e.move = (uint16_t)(b[8] << 8 | b[9]);
    e.weight = (uint16_t)(b[10] << 8 | b[11]);
    e.learn = (uint32_t)b[12] << 24 | (uint32_t)b[13] << 16 | (uint32_t)b[14] << 8 | (uint32_t)b[15];
    return e;
}

uint64_t positionKey() {
    uint64_t key = 0;
    for (int row = 0; row < 8; row++)
        for (int col = 0; col < 8; col++) {
            const Square& s = pos.board[row][col];
            // The index stays below CASTLE_OFFSET: a white king on e1 is kind 11, row 0, column 4,
            // so 64 * 11 + 4 = 708, and the highest is 767.
            if (s.piece >= PAWN && s.piece <= KING) key ^= RANDOM[64 * kindOf(s) + 8 * row + col];
        }
    auto right = [](int kingMoved, int rookMoved) { return kingMoved == 0 && rookMoved == 0; };
    if (right(pos.whiteKingMoved, pos.whiteRookHMoved) && holds(0, 4, WHITE, KING) && holds(0, 7, WHITE, ROOK))
        key ^= RANDOM[CASTLE_OFFSET + 0];
    if (right(pos.whiteKingMoved, pos.whiteRookAMoved) && holds(0, 4, WHITE, KING) && holds(0, 0, WHITE, ROOK))
        key ^= RANDOM[CASTLE_OFFSET + 1];
    if (right(pos.blackKingMoved, pos.blackRookHMoved) && holds(7, 4, BLACK, KING) && holds(7, 7, BLACK, ROOK))
        key ^= RANDOM[CASTLE_OFFSET + 2];
    if (right(pos.blackKingMoved, pos.blackRookAMoved) && holds(7, 4, BLACK, KING) && holds(7, 0, BLACK, ROOK))
        key ^= RANDOM[CASTLE_OFFSET + 3];
    // The pawn that has just made its double step counts only beside a
    // pawn of the side to move.
    const int f = pos.ippawn;
    // A double step ends on row 4 for Black and row 3 for White. After e2e4 with a black pawn on
    // d4, f is 4 and RANDOM[776] goes in; without a neighbouring black pawn the key stays as it
    // is.
    if (f >= 0 && f < 8) {
        const int us = pos.sideToMove;
        const int row = us == WHITE ? 4 : 3;
        if (holds(row, f, 1 - us, PAWN) &&
            ((f > 0 && holds(row, f - 1, us, PAWN)) || (f < 7 && holds(row, f + 1, us, PAWN))))
            key ^= RANDOM[EP_OFFSET + f];
    }
    if (pos.sideToMove == WHITE) key ^= RANDOM[TURN_OFFSET];
    return key;
}

// Code 263, for example, is row 0, column 4 to row 0, column 7. With the white king on e1 it
// becomes e1 to g1; with a rook there it stays e1 to h1.
Move boardMove(uint16_t code) {
    Move m{(code >> 9) & 7, (code >> 6) & 7, (code >> 3) & 7, code & 7, 0, 0};
    const int promotion = (code >> 12) & 7;
    if (promotion > 4) return Move{-1, -1, -1, -1, 0, 0};
    m.promote = promotion ? KNIGHT + promotion - 1 : 0;
    // The king's move onto its own rook's corner from its own square is
    // castling; it is never an ordinary king move.
    const Square& from = pos.board[m.fromRow][m.fromCol];
    if (from.piece == KING && m.fromCol == 4 && m.toRow == m.fromRow && (m.toCol == 7 || m.toCol == 0) &&
        m.fromRow == (from.colour == WHITE ? 0 : 7))
        m.toCol = m.toCol == 7 ? 6 : 2;
    // Looked up only after the castling rewrite, since the king's own rook on the corner would
    // otherwise be taken for the captured piece.
    m.piece = capturedPieceOnBoard(m);
    return m;
}

bool entriesOf(FILE* f, long long size, uint64_t key, std::vector<Entry>& found) {
    found.clear();
    const long long count = size / ENTRY_SIZE;
    // The first entry whose key is not below the one sought.
    long long low = 0, high = count;
    // Entries before low have smaller keys, and those from high on do not. With keys 5, 9, 9, 12
    // and 9 sought, mid goes 2, 1, 0 and low ends at 1; the loop after this collects entries 1 and
    // 2 and stops at 12. An absent key gives true with nothing found.
    while (low < high) {
        const long long mid = low + (high - low) / 2;
        Entry e;
        if (!entryAt(f, mid, e)) return false;
        if (e.key < key)
            low = mid + 1;
        else
            high = mid;
    }
    for (long long i = low; i < count; i++) {
        Entry e;
        if (!entryAt(f, i, e)) return false;
        if (e.key != key) break;
        found.push_back(e);
    }
    return true;
}

bool moveFieldSound(uint16_t code) {
    // Field 0 has equal squares and would fail the last test, so it is let through first.
    if (code == 0) return true;
    return (code & 0x8000) == 0 && ((code >> 12) & 7) <= 4 && ((code >> 6) & 63) != (code & 63);
}

Scan scanBook(FILE* f, long long size, long long& badEntry) {
    badEntry = -1;
    if (fseeko(f, 0, SEEK_SET) != 0) return Scan::Unreadable;
    constexpr int BATCH = 4096;
    static unsigned char buffer[BATCH * ENTRY_SIZE];
    const long long count = size / ENTRY_SIZE;
    // Carried across batches, so entry 4096 is still compared with entry 4095. Equal keys are in
    // order, as one position may have several entries.
    uint64_t previous = 0;
    for (long long done = 0; done < count;) {
        const long long n = std::min<long long>(BATCH, count - done);
        if (fread(buffer, ENTRY_SIZE, (size_t)n, f) != (size_t)n) return Scan::Unreadable;
        for (long long i = 0; i < n; i++) {
            const Entry e = decodeEntry(buffer + i * ENTRY_SIZE);
            badEntry = done + i;
            if (badEntry > 0 && e.key < previous) return Scan::OutOfOrder;
            if (!moveFieldSound(e.move)) return Scan::NoMove;
            previous = e.key;
        }
        done += n;
    }
    badEntry = -1;
    return Scan::Sound;
}

std::vector<Reply> legalReplies(const std::vector<Entry>& entries) {
    std::vector<Reply> replies;
    for (const Entry& e : entries) {
        const Move m = boardMove(e.move);
        if (m.fromRow < 0 || !isPlayableMove(m)) continue;
        replies.push_back(Reply{m, e.weight, e.learn});
    }
    std::stable_sort(replies.begin(), replies.end(),
                     [](const Reply& a, const Reply& b) { return a.weight > b.weight; });
    return replies;
}

int chooseReply(const std::vector<Reply>& replies, bool best, uint32_t random) {
    uint64_t total = 0;
    for (const Reply& r : replies) total += r.weight;
    if (total == 0) return -1;
    // The replies come heaviest first: the first is the best.
    if (best) return 0;
    // Scales the draw to 0 .. total - 1, so the loop below finds its reply. With weights 3 and 1,
    // a draw of 2^29 gives point 2 and index 0, while 2^30 - 1 gives point 3 and index 1. The
    // product fits 64 bits for totals up to 2^34.
    uint64_t point = (uint64_t)(random & ((1u << 30) - 1)) * total >> 30;
    for (size_t i = 0; i < replies.size(); i++) {
        if (point < replies[i].weight) return (int)i;
        point -= replies[i].weight;
    }
    return 0;
}

}  // namespace korvel::polyglot
