#include "rollback/state_checksum.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define HV_CHECKSUM_AVX2 1
#endif

namespace
{

constexpr int32_t kBlockWords = 360;

// The sums are unsigned so they wrap; the fold's shift is arithmetic, on the
// signed reading of the same bits.
uint32_t Fold(uint32_t sum)
{
    return (sum & 0xFFFFu) + static_cast<uint32_t>(static_cast<int32_t>(sum) >> 16);
}

// Over the n words w1..wn of one block: the sum of the words and the sum of
// i * wi, both wrapping. Running a += wi, b += a word by word ends at
// a + sum and b + n*a + (n+1)*sum - indexed, so a block needs only these two,
// which take eight (or sixteen) words a step.
struct BlockSums {
    uint32_t sum = 0;
    uint32_t indexed = 0;
};

// Words k..n-1 of a block (k a multiple of 8) added to s: eight a step, then one by one.
BlockSums SumBlockFrom(const uint8_t* p, int32_t n, int32_t k, BlockSums s);

BlockSums SumBlock(const uint8_t* p, int32_t n)
{
    return SumBlockFrom(p, n, 0, BlockSums{});
}

#if defined(HV_CHECKSUM_AVX2)
// Sixteen words a step; the rest of the block goes the narrow way. The lanes
// hold the same exact sums as the narrow steps, so the answer is the same.
__attribute__((target("avx2"))) BlockSums SumBlockWide(const uint8_t* p, int32_t n)
{
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i sixteen = _mm256_set1_epi16(16);
    __m256i index = _mm256_setr_epi16(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    __m256i sum = _mm256_setzero_si256();
    __m256i indexed = _mm256_setzero_si256();
    int32_t k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2 * k));
        sum = _mm256_add_epi32(sum, _mm256_madd_epi16(w, ones));
        indexed = _mm256_add_epi32(indexed, _mm256_madd_epi16(w, index));
        index = _mm256_add_epi16(index, sixteen);
    }
    alignas(32) uint32_t lanes[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sum);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes + 8), indexed);
    BlockSums s;
    for (int32_t i = 0; i < 8; ++i) {
        s.sum += lanes[i];
        s.indexed += lanes[8 + i];
    }
    return SumBlockFrom(p, n, k, s);
}
#endif

BlockSums SumBlockFrom(const uint8_t* p, int32_t n, int32_t k, BlockSums s)
{
#if defined(__SSE2__)
    // An index times a word (at most 360 * 2^15) and the sum of two such fit
    // a 32-bit lane, and the lanes wrap as the sums do.
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i eight = _mm_set1_epi16(8);
    const auto first = static_cast<int16_t>(k);
    __m128i index = _mm_add_epi16(_mm_setr_epi16(1, 2, 3, 4, 5, 6, 7, 8), _mm_set1_epi16(first));
    __m128i sum = _mm_setzero_si128();
    __m128i indexed = _mm_setzero_si128();
    for (; k + 8 <= n; k += 8) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * k));
        sum = _mm_add_epi32(sum, _mm_madd_epi16(w, ones));
        indexed = _mm_add_epi32(indexed, _mm_madd_epi16(w, index));
        index = _mm_add_epi16(index, eight);
    }
    alignas(16) uint32_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 4), indexed);
    s.sum += lanes[0] + lanes[1] + lanes[2] + lanes[3];
    s.indexed += lanes[4] + lanes[5] + lanes[6] + lanes[7];
#endif
    for (; k < n; ++k) {
        const auto w = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(p[2 * k] | (p[2 * k + 1] << 8))));
        s.sum += w;
        s.indexed += static_cast<uint32_t>(k + 1) * w;
    }
    return s;
}

} // namespace

uint32_t StateChecksumWith(const uint8_t* data, int32_t size, bool wide)
{
#if defined(HV_CHECKSUM_AVX2)
    BlockSums (*const sumBlock)(const uint8_t*, int32_t) = wide ? SumBlockWide : SumBlock;
#else
    (void)wide;
    BlockSums (*const sumBlock)(const uint8_t*, int32_t) = SumBlock;
#endif
    uint32_t a = 0xFFFF;
    uint32_t b = 0xFFFF;
    if (!data || size < 0) size = 0;
    const uint8_t* p = data;
    int32_t words = size / 2;
    while (words > 0) {
        const int32_t n = words < kBlockWords ? words : kBlockWords;
        words -= n;
        const BlockSums s = sumBlock(p, n);
        const auto count = static_cast<uint32_t>(n);
        b += count * a + (count + 1) * s.sum - s.indexed;
        a += s.sum;
        p += 2 * n;
        a = Fold(a);
        b = Fold(b);
    }
    if (size & 1) {
        a += *p;
        b += a;
    }
    return ((b & 0xFFFF0000u) + (b << 16)) | Fold(a);
}

uint32_t StateChecksum(const uint8_t* data, int32_t size)
{
#if defined(HV_CHECKSUM_AVX2)
    static const bool wide = __builtin_cpu_supports("avx2");
#else
    constexpr bool wide = false;
#endif
    return StateChecksumWith(data, size, wide);
}
