// The accumulators' arithmetic: a row of int16 values plus some weight rows
// minus others. The build picks AVX-512 or AVX2 where the machine has them;
// the portable loop gives the same numbers, since int16 sums wrap the same
// way in either order (modulo 2^16) and the file reader keeps every true
// sum inside int16 anyway.
#include "strong/nnue/rows.h"

namespace korvel::strong::nnue {

void addSubRowsPortable(const int16_t* in, int16_t* out, const int16_t* const* added, int addCount,
                        const int16_t* const* removed, int removeCount, int n) {
    for (int i = 0; i < n; i++) {
        int v = in[i];
        for (int k = 0; k < addCount; k++) v += added[k][i];
        for (int k = 0; k < removeCount; k++) v -= removed[k][i];
        out[i] = (int16_t)v;
    }
}

void addSubRows(const int16_t* in, int16_t* out, const int16_t* const* added, int addCount,
                const int16_t* const* removed, int removeCount, int n) {
    rows::addSub(in, out, added, addCount, removed, removeCount, n);
}

}  // namespace korvel::strong::nnue
