// The reference histogram's levels for AVX-512 (F and BW, built with those
// flags for this file alone; run only where the processor has them): 64
// pixels at a time.
#include <immintrin.h>

#include "hostkit/HistogramCounting.h"

namespace histogram {
namespace {

struct Luma : LumaPixel {
    static __m512i sixteen(__m512i pixels) {
        const __m512i lowBytes = _mm512_set1_epi32(0x00FF00FF);
        const __m512i blueRed = _mm512_and_si512(pixels, lowBytes);
        const __m512i greenUnused = _mm512_and_si512(_mm512_srli_epi32(pixels, 8), lowBytes);
        const __m512i sum = _mm512_add_epi32(_mm512_madd_epi16(blueRed, _mm512_set1_epi32((54 << 16) | 19)),
                                             _mm512_madd_epi16(greenUnused, _mm512_set1_epi32(183)));
        return _mm512_srli_epi32(_mm512_add_epi32(sum, _mm512_set1_epi32(128)), 8);
    }
};

struct Gray : GrayPixel {
    static __m512i sixteen(__m512i pixels) {
        const __m512i lowBytes = _mm512_set1_epi32(0x00FF00FF);
        const __m512i blueRed = _mm512_and_si512(pixels, lowBytes);
        const __m512i greenUnused = _mm512_and_si512(_mm512_srli_epi32(pixels, 8), _mm512_set1_epi32(0xFF));
        const __m512i sum = _mm512_add_epi32(_mm512_madd_epi16(blueRed, _mm512_set1_epi32(0x00010001)), greenUnused);
        return _mm512_srli_epi32(_mm512_mulhi_epu16(sum, _mm512_set1_epi32(43691)), 1);
    }
};

// The packs work within 128-bit quarters, so the levels come out of order.
template <class Formula>
struct Levels : Formula {
    static constexpr int step = 64;
    static void vector(const uint8_t* pixels, uint8_t* out) {
        const __m512i low = _mm512_packs_epi32(Formula::sixteen(_mm512_loadu_si512(pixels)),
                                               Formula::sixteen(_mm512_loadu_si512(pixels + 64)));
        const __m512i high = _mm512_packs_epi32(Formula::sixteen(_mm512_loadu_si512(pixels + 128)),
                                                Formula::sixteen(_mm512_loadu_si512(pixels + 192)));
        _mm512_storeu_si512(out, _mm512_packus_epi16(low, high));
    }
};

}  // namespace

void countAvx512(const uint8_t* first, ptrdiff_t pitch, int64_t rows, int64_t columns, int32_t* table,
                 int type) {
    if (type == 0)
        countRows<Levels<Luma>>(first, pitch, rows, columns, table);
    else
        countRows<Levels<Gray>>(first, pitch, rows, columns, table);
}

}  // namespace histogram
