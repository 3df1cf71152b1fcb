// A table file's header: after the magic number and a byte of flags, for
// each leading-pawn file (one without pawns) the order of the groups and
// the men in index order (a nibble per side to move), then each part's
// coding (block and span sizes, the canonical code's lowest symbols, the
// pair tree), the DTZ value maps, each part's sparse index and block
// lengths, the blocks of data (each part's aligned to 64 bytes), and a
// checksum of 16 bytes.
// Every offset is checked against the file's size before it is used.
#include <algorithm>

#include "syzygy/internal.h"

namespace korvel::syzygy {

namespace {

// Compared with the first four bytes read little-endian, so a WDL file begins with the bytes 71 e8
// 23 5d.
constexpr uint32_t WDL_MAGIC = 0x5d23e871, DTZ_MAGIC = 0xa50c66d7;

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at;
    // Testing at <= size first keeps size - at from wrapping, which matters once the rounding to
    // 64 bytes has carried at past the end.
    bool fits(uint64_t bytes) const { return at <= size && bytes <= size - at; }
};

// The groups of a part and the weight of each in the index.
bool setGroups(const Material& m, Part& p, const int order[2], int file, std::string& why) {
    int n = 0;
    // Counts down the men that join the first group whatever they are: with 3, the men at i = 1
    // and 2 join, and from i = 3 on only a man like the one before it does. With pawns it starts
    // at 0, so the leading pawns group by likeness alone.
    int firstLen = m.hasPawns ? 0 : m.uniquePieces ? 3 : 2;
    p.groupLen[0] = 1;
    for (int i = 1; i < m.men; i++) {
        if (--firstLen > 0 || p.pieces[i] == p.pieces[i - 1])
            p.groupLen[n]++;
        else
            p.groupLen[++n] = 1;
    }
    // The zero ends the loop over groups in probeTable, and n is now the number of groups.
    p.groupLen[++n] = 0;

    // The first group must be what its code assumes.
    if (m.hasPawns) {
        if ((p.pieces[0] & 7) != PAWN_CODE || p.groupLen[0] != m.pawnCount[0]) return why = "bad leading pawns", false;
        if (m.pawnCount[1] && ((p.pieces[p.groupLen[0]] & 7) != PAWN_CODE || p.groupLen[1] != m.pawnCount[1]))
            return why = "bad pawn groups", false;
    } else if (m.uniquePieces) {
        for (int i = 0; i < 3; i++) {
            const int side = p.pieces[i] >> 3, piece = p.pieces[i] & 7;
            if (m.count[side][piece] != 1) return why = "bad leading men", false;
        }
    } else if ((p.pieces[0] & 7) != KING_CODE || (p.pieces[1] & 7) != KING_CODE) {
        return why = "bad leading kings", false;
    }

    const bool pawnsBoth = m.hasPawns && m.pawnCount[1] > 0;
    // The first group that is placed on free squares; the leading group and the other side's pawns
    // have weights worked out separately below.
    int next = pawnsBoth ? 2 : 1;
    int free = 64 - p.groupLen[0] - (pawnsBoth ? p.groupLen[1] : 0);
    uint64_t factor = 1;
    bool firstSet = false, pawnsSet = !pawnsBoth;
    // k runs over places in the weighing order, and order[] names the places of the first group
    // and of the second pawns; the other groups fill the rest in turn. With two kings and a pair
    // of queens, and order[0] = 0, the kings weigh 1, the pair weighs 462, and the size is 462 *
    // C(62,2) = 462 * 1891 = 873642.
    for (int k = 0; k < 16 && (next < n || k == order[0] || k == order[1]); k++) {
        if (k == order[0]) {
            p.groupFactor[0] = factor;
            // 31332 is the number of codes probeTable gives three unique men: 6*63*62 + 4*28*62 +
            // 4*7*28 + 4*7*6. 462 is the number of king pairs in kingPairCode.
            factor *= m.hasPawns ? leadPawnFactor[p.groupLen[0]][file] : m.uniquePieces ? 31332 : 462;
            firstSet = true;
        } else if (k == order[1]) {
            p.groupFactor[1] = factor;
            // Pawns stand on 48 squares, less those the leading pawns hold; probeTable takes 8 off
            // these squares to match.
            factor *= binomial[p.groupLen[1]][48 - p.groupLen[0]];
            pawnsSet = true;
        } else {
            if (next >= n) return why = "bad group order", false;
            p.groupFactor[next] = factor;
            factor *= binomial[p.groupLen[next]][free];
            free -= p.groupLen[next++];
        }
    }
    // A gap in the order ends the loop early: with two groups and order[0] = 3, the second group
    // is placed at k = 0, the loop stops at k = 1 and the first has no weight.
    if (!firstSet || !pawnsSet || next != n) return why = "bad group order", false;
    p.groupFactor[n] = factor;
    p.size = factor;
    return true;
}

// Assigns symlen[s] from the pair tree; false on a loop or a child that
// is no symbol.
bool symbolLength(Part& p, const uint8_t* tree, uint32_t s, std::vector<uint8_t>& state, int depth) {
    if (depth > 4100) return false;
    // State 0 is not visited, 1 is on the current path, 2 is done. A child in state 1 is its own
    // ancestor, so its length could not be found.
    state[s] = 1;
    const uint8_t* e = tree + 3 * s;
    // Two 12-bit numbers in three bytes: 34 12 56 gives left 0x234 and right 0x561. A right of
    // 0xfff marks a leaf, whose left is the value itself.
    const uint32_t left = ((e[1] & 15) << 8) | e[0], right = (e[2] << 4) | (e[1] >> 4);
    if (right == 0xfff) {
        p.symlen[s] = 0;
    } else {
        if (left >= p.symCount || right >= p.symCount) return false;
        for (uint32_t c : {left, right}) {
            if (state[c] == 1) return false;
            if (state[c] == 0 && !symbolLength(p, tree, c, state, depth + 1)) return false;
        }
        // Lengths are kept less one, so (left + 1) + (right + 1) - 1. Symbols may share children
        // and double at each level, hence the limit, which keeps the sum within 32 bits.
        const uint64_t len = (uint64_t)p.symlen[left] + p.symlen[right] + 1;
        if (len > (1u << 30)) return false;
        p.symlen[s] = (uint32_t)len;
    }
    state[s] = 2;
    return true;
}

// Needs p.size, so setGroups must have run for the part. The reader is left just after the part's
// symbol tree.
bool setSizes(Reader& r, Part& p, std::string& why) {
    if (!r.fits(1)) return why = "truncated header", false;
    p.flags = r.data[r.at++];
    p.single = p.flags & 128;
    // A single-value part returns early with these zeros, so the later passes of readLayout
    // reserve no bytes for its index, lengths or blocks.
    p.blockCount = 0;
    p.sparseCount = p.blockLengthCount = 0;
    p.blockBytes = p.span = 0;
    if (p.single) {
        if (!r.fits(1)) return why = "truncated header", false;
        p.singleValue = r.data[r.at++];
        return true;
    }
    if (!r.fits(9)) return why = "truncated header", false;
    const uint8_t* d = r.data + r.at;
    if (d[0] > 30 || d[1] > 40 || d[1] == 0) return why = "bad block sizes", false;
    p.blockBytes = 1ull << d[0];
    p.span = 1ull << d[1];
    const int padding = d[2];
    p.blockCount = read32(d + 3);
    p.maxLen = d[7];
    p.minLen = d[8];
    r.at += 9;
    // decodeValue holds more than 32 valid bits before each symbol, so a code of at most 32 bits
    // is whole in its window. A minLen of at least 1 keeps the shifts below 64.
    if (p.minLen < 1 || p.maxLen < p.minLen || p.maxLen > 32) return why = "bad code lengths", false;
    p.sparseCount = (p.size + p.span - 1) / p.span;
    // The length table may run on past the real blocks; decodeValue walks it by this count, then
    // checks the block against blockCount.
    p.blockLengthCount = (uint64_t)p.blockCount + padding;

    const int lengths = p.maxLen - p.minLen + 1;
    if (!r.fits(2 * lengths + 2)) return why = "truncated header", false;
    p.lowestOff = r.at;
    const uint8_t* lowest = r.data + r.at;
    p.base.assign(lengths, 0);
    // Works from the longest code, whose base is 0, to the shortest. With lengths 1 and 2 and
    // lowest symbols 2 and 0, base[0] = (0 + 2 - 0) / 2 = 1: codes 00 and 01 are symbols 0 and 1,
    // code 1 is symbol 2.
    for (int i = lengths - 2; i >= 0; i--)
        p.base[i] = (p.base[i + 1] + read16(lowest + 2 * i) - read16(lowest + 2 * (i + 1))) / 2;
    // Aligned to the top bit, so decodeValue can compare its 64-bit window with a base directly.
    for (int i = 0; i < lengths; i++) p.base[i] <<= 64 - i - p.minLen;
    r.at += 2 * lengths;

    p.symCount = read16(r.data + r.at);
    r.at += 2;
    // Keeps symbol numbers below 0xfff, the leaf mark.
    if (p.symCount == 0 || p.symCount > 4095) return why = "bad symbol count", false;
    if (!r.fits(3ull * p.symCount + (p.symCount & 1))) return why = "truncated symbol tree", false;
    p.treeOff = r.at;
    p.symlen.assign(p.symCount, 0);
    std::vector<uint8_t> state(p.symCount, 0);
    // A code can name any symbol directly, so each one needs a length, not just those below one
    // root.
    for (uint32_t s = 0; s < p.symCount; s++)
        if (state[s] == 0 && !symbolLength(p, r.data + p.treeOff, s, state, 0)) return why = "bad symbol tree", false;
    r.at += 3ull * p.symCount + (p.symCount & 1);
    return true;
}

}  // namespace

bool readLayout(const Material& m, TableFile& t, bool dtz, std::string& why) {
    Reader r{t.data, t.size, 0};
    if (!r.fits(5)) return why = "too short", false;
    if (read32(t.data) != (dtz ? DTZ_MAGIC : WDL_MAGIC)) return why = "not a table file (magic number)", false;
    const uint8_t flags = t.data[4];
    t.split = flags & 1;
    if (bool(flags & 2) != m.hasPawns) return why = "pawn flag differs from the name", false;
    if (!dtz && t.split == m.symmetric) return why = "side flag differs from the name", false;
    r.at = 5;

    const int sides = !dtz && t.split ? 2 : 1;
    const int files = m.hasPawns ? 4 : 1;
    const bool pawnsBoth = m.hasPawns && m.pawnCount[1] > 0;
    for (int f = 0; f < files; f++) {
        if (!r.fits(1 + pawnsBoth + m.men)) return why = "truncated header", false;
        const uint8_t* d = t.data + r.at;
        // The low nibble is for side 0, the high one for side 1: 0x10 puts the first group at
        // place 0 for side 0 and at place 1 for side 1.
        const int order[2][2] = {{d[0] & 15, pawnsBoth ? d[1] & 15 : 15}, {d[0] >> 4, pawnsBoth ? d[1] >> 4 : 15}};
        r.at += 1 + pawnsBoth;
        for (int i = 0; i < sides; i++) {
            Part& p = t.parts[i][f];
            int seen[2][7] = {};
            for (int k = 0; k < m.men; k++) {
                const uint8_t b = t.data[r.at + k];
                const int code = i ? b >> 4 : b & 15;
                // Code 14 is side 1, piece 6. Codes 0, 7, 8 and 15 fail the range test, which also
                // keeps the index into seen valid.
                const int piece = code & 7, side = code >> 3;
                if (piece < 1 || piece > 6) return why = "bad piece code", false;
                p.pieces[k] = (uint8_t)code;
                seen[side][piece]++;
            }
            for (int side = 0; side < 2; side++)
                for (int piece = 1; piece <= 6; piece++)
                    if (seen[side][piece] != m.count[side][piece]) return why = "men differ from the name", false;
            if (!setGroups(m, p, order[i], f, why)) return false;
        }
        // Both sides share these bytes, one nibble each, so the reader moves on once, after the
        // loop over sides.
        r.at += m.men;
    }
    // The leading pawns are of one side throughout.
    if (m.hasPawns)
        for (int f = 0; f < files; f++)
            for (int i = 0; i < sides; i++)
                if ((t.parts[i][f].pieces[0] >> 3) != m.leadColour) return why = "bad leading pawns", false;

    r.at += r.at & 1;
    for (int f = 0; f < files; f++)
        for (int i = 0; i < sides; i++)
            if (!setSizes(r, t.parts[i][f], why)) return false;

    if (dtz) {
        for (int f = 0; f < files; f++) {
            Part& p = t.parts[0][f];
            if (!(p.flags & DTZ_MAPPED)) continue;
            if (p.flags & DTZ_WIDE) {
                r.at += r.at & 1;
                for (int i = 0; i < 4; i++) {
                    if (!r.fits(2)) return why = "truncated value map", false;
                    p.mapCount[i] = read16(t.data + r.at);
                    // The values follow their count: a wide map of 3 values at offset 100 starts
                    // at 102, and the next count is at 108.
                    p.mapStart[i] = r.at + 2;
                    if (!r.fits(2 + 2ull * p.mapCount[i])) return why = "truncated value map", false;
                    r.at += 2 + 2ull * p.mapCount[i];
                }
            } else {
                for (int i = 0; i < 4; i++) {
                    if (!r.fits(1)) return why = "truncated value map", false;
                    p.mapCount[i] = t.data[r.at];
                    p.mapStart[i] = r.at + 1;
                    if (!r.fits(1ull + p.mapCount[i])) return why = "truncated value map", false;
                    r.at += 1 + p.mapCount[i];
                }
            }
        }
        r.at += r.at & 1;
    }

    // Three passes, because the file keeps the sparse indexes of all parts together, then all
    // block lengths, then all data. Merging the loops would misplace the offsets.
    for (int f = 0; f < files; f++)
        for (int i = 0; i < sides; i++) {
            Part& p = t.parts[i][f];
            p.sparseOff = r.at;
            if (!r.fits(6 * p.sparseCount)) return why = "truncated sparse index", false;
            r.at += 6 * p.sparseCount;
        }
    for (int f = 0; f < files; f++)
        for (int i = 0; i < sides; i++) {
            Part& p = t.parts[i][f];
            p.blockLengthOff = r.at;
            if (!r.fits(2 * p.blockLengthCount)) return why = "truncated block lengths", false;
            r.at += 2 * p.blockLengthCount;
        }
    for (int f = 0; f < files; f++)
        for (int i = 0; i < sides; i++) {
            Part& p = t.parts[i][f];
            // Rounds up to a multiple of 64: 130 becomes 192, and 128 stays.
            r.at = (r.at + 63) & ~(size_t)63;
            p.dataOff = r.at;
            // Fewer than 2^32 blocks of at most 2^30 bytes, so the product fits in 64 bits.
            if (p.blockCount && !r.fits(p.blockCount * p.blockBytes)) return why = "truncated (data past the end)", false;
            r.at += p.blockCount * p.blockBytes;
        }
    // A whole file closes with a checksum of 16 bytes (not verified here:
    // that would read the whole file).
    if (!r.fits(16)) return why = "truncated (no closing checksum)", false;
    return true;
}

}  // namespace korvel::syzygy
