// The values of a part are coded in blocks of a fixed size. The sparse
// index names, every `span` values, a block and the offset of that value
// in it; the block lengths (values per block, less one) lead from there to
// the block that holds the index. A block is a stream of canonical prefix
// codes, read most significant bit first; each code is a symbol of the
// pair tree, which stands for one value (a leaf) or for the values of its
// left symbol followed by those of its right one.
#include "syzygy/internal.h"

namespace korvel::syzygy {

namespace {

inline uint32_t read32BigEndian(const uint8_t* p) {
    return ((uint32_t)p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

}  // namespace

int decodeValue(const TableFile& t, const Part& p, uint64_t index) {
    if (p.single) return p.singleValue;
    if (index >= p.size) return -1;
    const uint8_t* d = t.data;

    const uint64_t k = index / p.span;
    if (k >= p.sparseCount) return -1;
    const uint8_t* entry = d + p.sparseOff + 6 * k;
    uint64_t block = read32(entry);
    int64_t offset = (int64_t)read16(entry + 4) + (int64_t)(index % p.span) - (int64_t)(p.span / 2);
    auto lengthOf = [&](uint64_t b) { return (int64_t)read16(d + p.blockLengthOff + 2 * b); };
    if (block >= p.blockLengthCount) return -1;
    while (offset < 0) {
        if (block == 0) return -1;
        offset += lengthOf(--block) + 1;
    }
    while (offset > lengthOf(block)) {
        offset -= lengthOf(block) + 1;
        if (++block >= p.blockLengthCount) return -1;
    }
    if (block >= p.blockCount) return -1;

    // The block's bits: the reader may look up to eight bytes past the
    // symbol it is on, which stays within the file for a sound block.
    const size_t start = p.dataOff + block * p.blockBytes;
    const size_t end = start + p.blockBytes;
    size_t at = start;
    auto next32 = [&]() -> uint64_t {
        uint32_t w = 0;
        if (at + 4 <= t.size) w = read32BigEndian(d + at);
        at += 4;
        return w;
    };
    uint64_t bits = next32() << 32;
    bits |= next32();
    int available = 64;
    const uint8_t* lowest = d + p.lowestOff;
    const uint8_t* tree = d + p.treeOff;
    const int lengths = (int)p.base.size();
    uint32_t sym;
    for (;;) {
        int len = 0;
        while (len < lengths - 1 && bits < p.base[len]) len++;
        sym = (uint32_t)((bits - p.base[len]) >> (64 - len - p.minLen)) + read16(lowest + 2 * len);
        if (sym >= p.symCount) return -1;
        if (offset < (int64_t)p.symlen[sym] + 1) break;
        offset -= (int64_t)p.symlen[sym] + 1;
        const int used = len + p.minLen;
        bits <<= used;
        available -= used;
        if (available <= 32) {
            if (at >= end + 8) return -1;  // past the block: its codes do not cover the offset
            available += 32;
            bits |= next32() << (64 - available);
        }
    }
    // Down the pair tree to the leaf that holds the value.
    while (p.symlen[sym]) {
        const uint8_t* e = tree + 3 * sym;
        const uint32_t left = ((e[1] & 15) << 8) | e[0];
        if (offset < (int64_t)p.symlen[left] + 1) {
            sym = left;
        } else {
            offset -= (int64_t)p.symlen[left] + 1;
            sym = (e[2] << 4) | (e[1] >> 4);
        }
    }
    const uint8_t* e = tree + 3 * sym;
    return ((e[1] & 15) << 8) | e[0];
}

}  // namespace korvel::syzygy
