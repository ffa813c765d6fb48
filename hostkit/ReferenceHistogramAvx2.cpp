// The reference histogram's levels for AVX2 (built with that flag for this
// file alone; run only where the processor has it): 32 pixels at a time.
#include <immintrin.h>

#include "hostkit/HistogramCounting.h"

namespace histogram {
namespace {

// Each 32-bit lane is one pixel: blue in its low byte, then green, red and a fourth byte. The two
// madds give 19 B + 54 R and 183 G per lane, so adding 128 and shifting by 8 gives the header's
// luma. White reaches at most 255, as (256 * 255 + 128) >> 8.
struct Luma : LumaPixel {
    static __m256i eight(__m256i pixels) {
        const __m256i lowBytes = _mm256_set1_epi32(0x00FF00FF);
        const __m256i blueRed = _mm256_and_si256(pixels, lowBytes);
        const __m256i greenUnused = _mm256_and_si256(_mm256_srli_epi32(pixels, 8), lowBytes);
        const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(blueRed, _mm256_set1_epi32((54 << 16) | 19)),
                                             _mm256_madd_epi16(greenUnused, _mm256_set1_epi32(183)));
        return _mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(128)), 8);
    }
};

// The madd by ones gives B + R, and G is added on its own, so each lane's low word holds a sum up
// to 765. Multiplying by 43691, keeping the high 16 bits and shifting by 1 divides by 3 exactly in
// that range. For example, 765 gives 33423615 >> 16 = 510, then 255.
struct Gray : GrayPixel {
    static __m256i eight(__m256i pixels) {
        const __m256i lowBytes = _mm256_set1_epi32(0x00FF00FF);
        const __m256i blueRed = _mm256_and_si256(pixels, lowBytes);
        const __m256i greenUnused = _mm256_and_si256(_mm256_srli_epi32(pixels, 8), _mm256_set1_epi32(0xFF));
        const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(blueRed, _mm256_set1_epi32(0x00010001)), greenUnused);
        return _mm256_srli_epi32(_mm256_mulhi_epu16(sum, _mm256_set1_epi32(43691)), 1);
    }
};

// The packs work within 128-bit halves, so the levels come out of order.
template <class Formula>
struct Levels : Formula {
    static constexpr int step = 32;
    // Reads 128 bytes (32 pixels) and writes 32 levels; each level is at most 255, so neither pack
    // saturates.
    static void vector(const uint8_t* pixels, uint8_t* out) {
        const __m256i* in = reinterpret_cast<const __m256i*>(pixels);
        const __m256i low =
            _mm256_packs_epi32(Formula::eight(_mm256_loadu_si256(in)), Formula::eight(_mm256_loadu_si256(in + 1)));
        const __m256i high = _mm256_packs_epi32(Formula::eight(_mm256_loadu_si256(in + 2)),
                                                Formula::eight(_mm256_loadu_si256(in + 3)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_packus_epi16(low, high));
    }
};

}  // namespace

// Any type other than 0 takes the gray formula here.
void countAvx2(const uint8_t* first, ptrdiff_t pitch, int64_t rows, int64_t columns, int32_t* table, int type) {
    if (type == 0)
        countRows<Levels<Luma>>(first, pitch, rows, columns, table);
    else
        countRows<Levels<Gray>>(first, pitch, rows, columns, table);
}

}  // namespace histogram
