#include "hostkit/ReferenceHistogram.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

int lumaLevel(int red, int green, int blue) {
    return (54 * red + 183 * green + 19 * blue + 128) >> 8;
}

int grayLevel(int red, int green, int blue) {
    return (red + green + blue) / 3;
}

namespace {

// Levels are worked out for a stretch of a row at a time, eight pixels at
// once, then counted. Counting goes round eight
// sub-tables, so that runs of equal levels do not wait on their own
// previous increment; they are summed into the caller's table at the end.
constexpr int stretch = 512;
constexpr int subTables = 8;

// Levels of 8 pixels at a time in 16-bit lanes (SSE2, which every x86
// processor we run on has): both formulas stay below 2^16.
struct LumaOf {
    static uint8_t level(uint32_t p) {
        return static_cast<uint8_t>(lumaLevel((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
    }
    // 4 pixels -> 4 levels in 32-bit lanes.
    static __m128i levels4(__m128i pixels) {
        const __m128i lowBytes = _mm_set1_epi32(0x00FF00FF);
        const __m128i blueRed = _mm_and_si128(pixels, lowBytes);
        const __m128i greenUnused = _mm_and_si128(_mm_srli_epi32(pixels, 8), lowBytes);
        const __m128i sum = _mm_add_epi32(_mm_madd_epi16(blueRed, _mm_set1_epi32((54 << 16) | 19)),
                                          _mm_madd_epi16(greenUnused, _mm_set1_epi32(183)));
        return _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(128)), 8);
    }
};

struct GrayOf {
    static uint8_t level(uint32_t p) {
        return static_cast<uint8_t>(grayLevel((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
    }
    static __m128i levels4(__m128i pixels) {
        const __m128i lowBytes = _mm_set1_epi32(0x00FF00FF);
        const __m128i blueRed = _mm_and_si128(pixels, lowBytes);
        const __m128i greenUnused = _mm_and_si128(_mm_srli_epi32(pixels, 8), _mm_set1_epi32(0xFF));
        const __m128i sum = _mm_add_epi32(_mm_madd_epi16(blueRed, _mm_set1_epi32(0x00010001)), greenUnused);
        // sum / 3 for every sum up to 765: (sum x 43691) >> 17, the high half
        // of a 16-bit product shifted once more.
        return _mm_srli_epi32(_mm_mulhi_epu16(sum, _mm_set1_epi32(43691)), 1);
    }
};

template <class Level>
void countRows(const uint8_t* first, ptrdiff_t pitch, int64_t rows, int64_t columns, int32_t* table) {
    uint32_t counts[subTables][256];
    std::memset(counts, 0, sizeof counts);
    uint8_t levels[stretch];
    for (int64_t row = 0; row < rows; ++row) {
        const uint8_t* p = first + row * pitch;
        for (int64_t done = 0; done < columns;) {
            const int n = static_cast<int>(std::min<int64_t>(stretch, columns - done));
            const uint8_t* from = p + 4 * done;
            int k = 0;
            for (; k + 8 <= n; k += 8) {
                const __m128i a = Level::levels4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * k)));
                const __m128i b = Level::levels4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * k + 16)));
                const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_setzero_si128());
                _mm_storel_epi64(reinterpret_cast<__m128i*>(levels + k), bytes);
            }
            for (; k < n; ++k) {
                uint32_t pixel;
                std::memcpy(&pixel, from + 4 * k, sizeof pixel);
                levels[k] = Level::level(pixel);
            }
            int i = 0;
            for (; i + subTables <= n; i += subTables)
                for (int t = 0; t < subTables; ++t) ++counts[t][levels[i + t]];
            for (; i < n; ++i) ++counts[0][levels[i]];
            done += n;
        }
    }
    for (int level = 0; level < 256; ++level) {
        uint32_t total = 0;
        for (int t = 0; t < subTables; ++t) total += counts[t][level];
        table[level] += static_cast<int32_t>(total);
    }
}

}  // namespace

void referenceHistogram(const uint8_t* data, int32_t w, int32_t h, ptrdiff_t pitch, int32_t x,
                        int32_t y, int32_t dx, int32_t dy, int32_t* table, int type) {
    if (dx <= 0 || dy <= 0 || (type != 0 && type != 1)) return;
    const int64_t left = std::max<int64_t>(x, 0);
    const int64_t top = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(int64_t{x} + dx, w);
    const int64_t bottom = std::min<int64_t>(int64_t{y} + dy, h);
    if (right <= left || bottom <= top) return;
    const uint8_t* first = data + top * pitch + 4 * left;
    if (type == 0)
        countRows<LumaOf>(first, pitch, bottom - top, right - left, table);
    else
        countRows<GrayOf>(first, pitch, bottom - top, right - left, table);
}
