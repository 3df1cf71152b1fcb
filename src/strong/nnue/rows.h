// The accumulators' sums as inline vector code, for the files built with
// the net's SIMD flags (rows.cpp, accumulator.cpp): rows::addSub is
// addSubRows (nnue.h) where the compiler can inline it. Without AVX-512 or
// AVX2 it is the portable loop.
#pragma once
#include "strong/nnue/nnue.h"

#if defined(__AVX512BW__) || defined(__AVX2__)
#include <immintrin.h>
#endif

namespace korvel::strong::nnue::rows {

#if defined(__AVX512BW__) || defined(__AVX2__)


#if defined(__AVX512BW__)
using Vec = __m512i;
constexpr int LANES = 32;
inline Vec load(const int16_t* p) { return _mm512_loadu_si512(p); }
inline void store(int16_t* p, Vec v) { _mm512_storeu_si512(p, v); }
inline Vec add(Vec a, Vec b) { return _mm512_add_epi16(a, b); }
inline Vec sub(Vec a, Vec b) { return _mm512_sub_epi16(a, b); }
#else
using Vec = __m256i;
constexpr int LANES = 16;
inline Vec load(const int16_t* p) { return _mm256_loadu_si256((const __m256i*)p); }
inline void store(int16_t* p, Vec v) { _mm256_storeu_si256((__m256i*)p, v); }
inline Vec add(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
inline Vec sub(Vec a, Vec b) { return _mm256_sub_epi16(a, b); }
#endif

// A move's update: A rows added and R removed, known at compile time, one
// register at a time.
template <int A, int R>
void moveRows(const int16_t* in, int16_t* out, const int16_t* const* added, const int16_t* const* removed,
              int n) {
    for (int i = 0; i < n; i += LANES) {
        Vec v = load(in + i);
        for (int k = 0; k < A; k++) v = add(v, load(added[k] + i));
        for (int k = 0; k < R; k++) v = sub(v, load(removed[k] + i));
        store(out + i, v);
    }
}

// Many rows (a refresh): a tile of T registers kept while every row goes
// through it, then stored.
template <int T>
void tileRows(const int16_t* in, int16_t* out, const int16_t* const* added, int addCount,
              const int16_t* const* removed, int removeCount, int at) {
    Vec v[T];
    for (int t = 0; t < T; t++) v[t] = load(in + at + t * LANES);
    for (int k = 0; k < addCount; k++)
        for (int t = 0; t < T; t++) v[t] = add(v[t], load(added[k] + at + t * LANES));
    for (int k = 0; k < removeCount; k++)
        for (int t = 0; t < T; t++) v[t] = sub(v[t], load(removed[k] + at + t * LANES));
    for (int t = 0; t < T; t++) store(out + at + t * LANES, v[t]);
}

inline void addSub(const int16_t* in, int16_t* out, const int16_t* const* added, int addCount,
                   const int16_t* const* removed, int removeCount, int n) {
    if (addCount == 1 && removeCount == 1) return moveRows<1, 1>(in, out, added, removed, n);
    if (addCount == 1 && removeCount == 2) return moveRows<1, 2>(in, out, added, removed, n);
    if (addCount == 2 && removeCount == 2) return moveRows<2, 2>(in, out, added, removed, n);
    // n is a multiple of 32: tiles of 8 registers, then of 32 values.
    constexpr int BIG = 8, SMALL = 32 / LANES;
    int at = 0;
    for (; at + BIG * LANES <= n; at += BIG * LANES) tileRows<BIG>(in, out, added, addCount, removed, removeCount, at);
    for (; at < n; at += 32) tileRows<SMALL>(in, out, added, addCount, removed, removeCount, at);
}

#else

inline void addSub(const int16_t* in, int16_t* out, const int16_t* const* added, int addCount,
                   const int16_t* const* removed, int removeCount, int n) {
    addSubRowsPortable(in, out, added, addCount, removed, removeCount, n);
}

#endif

}  // namespace korvel::strong::nnue::rows
