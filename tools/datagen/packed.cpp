/*
 * Converts boards to 32-byte records and back. pack writes an occupancy mask and then one nibble
 * per piece in ascending square order; recordFen walks the mask in the same order, which is all
 * that ties a nibble to its square. unpack and recordText both decode through recordFen, so a
 * change of layout must be made in pack and recordFen together. readRecord checks nothing but the
 * length; bad contents are found on decoding.
 */
#include "packed.h"

#include <cstring>

#include "position/position.h"
#include "strong/fen.h"

namespace korvel::datagen {

using namespace strong;

namespace {

// Low byte first on any machine: 300 is stored as 44, 1.
void put16(uint8_t* p, unsigned v) {
    p[0] = (uint8_t)(v & 255);
    p[1] = (uint8_t)(v >> 8);
}
unsigned get16(const uint8_t* p) { return p[0] | (p[1] << 8); }

}  // namespace

Record pack(const Board& b, int score, Result result) {
    Record r;
    // The nibbles are OR-ed in below, and unused ones and byte 29 must read as 0.
    memset(r.bytes, 0, sizeof r.bytes);
    const uint64_t occ = b.all;
    for (int i = 0; i < 8; i++) r.bytes[i] = (uint8_t)(occ >> (8 * i));
    int n = 0;
    for (Bitboard rest = occ; rest && n < 32; n++) {
        const int s = popLsb(rest);
        // Black's second piece kind, the knight, gives 6 + 2 - 1 = 7, the 'n' of recordFen's
        // string.
        const int code = (b.colour[s] == WHITE ? 0 : 6) + b.piece[s] - 1;
        r.bytes[8 + n / 2] |= (uint8_t)(n % 2 ? code << 4 : code);
    }
    put16(r.bytes + 24, (unsigned)(int16_t)score);
    r.bytes[26] = result;
    int flags = b.side == BLACK ? 1 : 0;
    if (b.castle & WHITE_SHORT) flags |= 16;
    if (b.castle & WHITE_LONG) flags |= 32;
    if (b.castle & BLACK_SHORT) flags |= 64;
    if (b.castle & BLACK_LONG) flags |= 128;
    r.bytes[27] = (uint8_t)flags;
    // Held at the field's limit, since a plain cast would wrap 256 to 0.
    r.bytes[28] = (uint8_t)(b.halfmove > 255 ? 255 : b.halfmove);
    put16(r.bytes + 30, (unsigned)(b.fullmove > 65535 ? 65535 : b.fullmove));
    return r;
}

// The cast brings the sign back: -150 is stored as 65386 and read as -150 again.
int recordScore(const Record& r) { return (int16_t)get16(r.bytes + 24); }
Result recordResult(const Record& r) { return (Result)r.bytes[26]; }

namespace {

// The FEN of a record, or "" when a nibble names no piece or there are
// more than 32 pieces.
std::string recordFen(const Record& r) {
    uint64_t occ = 0;
    for (int i = 0; i < 8; i++) occ |= (uint64_t)r.bytes[i] << (8 * i);
    // More pieces would read nibbles past byte 23, into the score.
    if (__builtin_popcountll(occ) > 32) return "";
    char board[64];
    memset(board, 0, sizeof board);
    int n = 0;
    for (uint64_t rest = occ; rest; n++) {
        const int s = __builtin_ctzll(rest);
        rest &= rest - 1;
        const int code = n % 2 ? r.bytes[8 + n / 2] >> 4 : r.bytes[8 + n / 2] & 15;
        if (code > 11) return "";
        board[s] = "PNBRQKpnbrqk"[code];
    }
    std::string fen;
    for (int row = 7; row >= 0; row--) {
        int empty = 0;
        for (int col = 0; col < 8; col++) {
            const char c = board[8 * row + col];
            if (!c) {
                empty++;
                continue;
            }
            // A run of empty squares is written as one digit before the piece that ends it.
            if (empty) fen += char('0' + empty), empty = 0;
            fen += c;
        }
        if (empty) fen += char('0' + empty);
        if (row) fen += '/';
    }
    const int flags = r.bytes[27];
    fen += flags & 1 ? " b " : " w ";
    std::string castle;
    if (flags & 16) castle += 'K';
    if (flags & 32) castle += 'Q';
    if (flags & 64) castle += 'k';
    if (flags & 128) castle += 'q';
    fen += castle.empty() ? "-" : castle;
    // The record has no en passant field, so the FEN always says "-" there.
    fen += " - " + std::to_string(r.bytes[28]) + " " + std::to_string(get16(r.bytes + 30));
    return fen;
}

}  // namespace

bool unpack(const Record& r, Board& b) {
    const std::string fen = recordFen(r);
    return !fen.empty() && r.bytes[26] <= 2 && loadLeanFen(b, fen.c_str());
}

// A damaged board or result shows as "?", so a dump can go on past it.
std::string recordText(const Record& r) {
    static const char* const RESULTS[3] = {"0-1", "1/2-1/2", "1-0"};
    const std::string fen = recordFen(r);
    const int result = r.bytes[26];
    return (fen.empty() ? "?" : fen) + " | " + std::to_string(recordScore(r)) + " | " +
           (result <= 2 ? RESULTS[result] : "?");
}

bool readRecord(FILE* f, Record& r) { return fread(r.bytes, 1, RECORD_BYTES, f) == RECORD_BYTES; }

}  // namespace korvel::datagen
