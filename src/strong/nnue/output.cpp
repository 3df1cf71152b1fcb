// The output layer: the squared clipped activations of both accumulators
// times the output weights. The build picks AVX-512 or AVX2 where the
// machine has them; the portable loop gives the same numbers, since every
// lane's sum stays inside 32 bits (values 0..255 squared, weights within
// 127: 8,258,175 a product, at most 256 products a lane with 2048 units:
// over both halves with AVX-512, over one half with AVX2, whose lanes are
// added in 64 bits after each half) and the lanes are added in 64 bits.
#include "strong/nnue/nnue.h"

#if defined(__AVX512BW__) || defined(__AVX2__)
#include <immintrin.h>
#endif

namespace korvel::strong::nnue {

namespace {

int finish(int64_t sum, const Net& net, int bucket) {
    sum /= QA;
    return (int)((sum + net.outputBias[bucket]) * net.scale / (QA * net.qb));
}

}  // namespace

int outputLayerPortable(const int16_t* us, const int16_t* them, const Net& net, int bucket) {
    int64_t sum = 0;
    for (int half = 0; half < 2; half++) {
        const int16_t* v = half == 0 ? us : them;
        const int16_t* w = net.outputRow(bucket) + half * net.hidden;
        for (int i = 0; i < net.hidden; i++) {
            const int x = v[i] < 0 ? 0 : v[i] > QA ? QA : v[i];
            sum += (int64_t)(x * x) * w[i];
        }
    }
    return finish(sum, net, bucket);
}

#if defined(__AVX512BW__)

int outputLayer(const int16_t* us, const int16_t* them, const Net& net, int bucket) {
    // Each 32-bit lane takes 2 products of every 32 units of both halves:
    // 256 at most with 2048 units.
    const __m512i zero = _mm512_setzero_si512(), top = _mm512_set1_epi16(QA);
    __m512i lanes = _mm512_setzero_si512();
    for (int half = 0; half < 2; half++) {
        const int16_t* v = half == 0 ? us : them;
        const int16_t* w = net.outputRow(bucket) + half * net.hidden;
        for (int i = 0; i < net.hidden; i += 32) {
            const __m512i x = _mm512_min_epi16(_mm512_max_epi16(_mm512_loadu_si512(v + i), zero), top);
            const __m512i xw = _mm512_mullo_epi16(x, _mm512_loadu_si512(w + i));
            lanes = _mm512_add_epi32(lanes, _mm512_madd_epi16(xw, x));
        }
    }
    alignas(64) int32_t parts[16];
    _mm512_store_si512(parts, lanes);
    int64_t sum = 0;
    for (int32_t p : parts) sum += p;
    return finish(sum, net, bucket);
}

#elif defined(__AVX2__)

int outputLayer(const int16_t* us, const int16_t* them, const Net& net, int bucket) {
    const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi16(QA);
    int64_t sum = 0;
    for (int half = 0; half < 2; half++) {
        const int16_t* v = half == 0 ? us : them;
        const int16_t* w = net.outputRow(bucket) + half * net.hidden;
        __m256i lanes = _mm256_setzero_si256();
        for (int i = 0; i < net.hidden; i += 16) {
            const __m256i x = _mm256_min_epi16(
                _mm256_max_epi16(_mm256_loadu_si256((const __m256i*)(v + i)), zero), top);
            const __m256i xw = _mm256_mullo_epi16(x, _mm256_loadu_si256((const __m256i*)(w + i)));
            lanes = _mm256_add_epi32(lanes, _mm256_madd_epi16(xw, x));
        }
        // Widened to 64 bits: the lanes' sum may pass 2^31.
        alignas(32) int32_t parts[8];
        _mm256_store_si256((__m256i*)parts, lanes);
        for (int32_t p : parts) sum += p;
    }
    return finish(sum, net, bucket);
}

#else

int outputLayer(const int16_t* us, const int16_t* them, const Net& net, int bucket) {
    return outputLayerPortable(us, them, net, bucket);
}

#endif

}  // namespace korvel::strong::nnue
