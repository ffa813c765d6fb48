/*
 * Counts the luma or gray levels of a pixel rectangle into a 256-entry table. referenceHistogram
 * picks one count path, once, from those the processor supports. referenceHistogramWith clips the
 * rectangle to the frame and hands that path the first pixel, the row count and the column count.
 * The SSE2 path turns each 16 pixels into 16 levels with the formulas below and passes them to
 * countRows.
 */
#include "hostkit/ReferenceHistogram.h"

#include <emmintrin.h>

#include <algorithm>
#include <memory>

#include "hostkit/HistogramCounting.h"

int lumaLevel(int red, int green, int blue) {
    // The weights sum to 256 and the +128 rounds to nearest: white gives (256·255+128)>>8 = 255.
    return (54 * red + 183 * green + 19 * blue + 128) >> 8;
}

int grayLevel(int red, int green, int blue) {
    // The division truncates, so (255,255,254) gives 764/3 = 254.
    return (red + green + blue) / 3;
}

namespace histogram {

PairCounts& threadPairCounts() {
    // Allocated zeroed on a thread's first histogram and kept for its life.
    thread_local std::unique_ptr<PairCounts> counts(new PairCounts());
    return *counts;
}

namespace {

// Levels of 4 pixels in 32-bit lanes (SSE2, which every x86 processor we run
// on has): both formulas stay below 2^16 in 16-bit lanes.
struct Sse2Luma : LumaPixel {
    static __m128i four(__m128i pixels) {
        const __m128i lowBytes = _mm_set1_epi32(0x00FF00FF);
        const __m128i blueRed = _mm_and_si128(pixels, lowBytes);
        // The upper 16-bit half of each lane holds the fourth byte, and the multiplier's upper
        // half is 0, so that byte adds nothing.
        const __m128i greenUnused = _mm_and_si128(_mm_srli_epi32(pixels, 8), lowBytes);
        const __m128i sum = _mm_add_epi32(_mm_madd_epi16(blueRed, _mm_set1_epi32((54 << 16) | 19)),
                                          _mm_madd_epi16(greenUnused, _mm_set1_epi32(183)));
        // The +128 matches lumaLevel's rounding, so vector levels equal the ones countRows
        // computes per pixel at row ends.
        return _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(128)), 8);
    }
};

struct Sse2Gray : GrayPixel {
    static __m128i four(__m128i pixels) {
        const __m128i lowBytes = _mm_set1_epi32(0x00FF00FF);
        const __m128i blueRed = _mm_and_si128(pixels, lowBytes);
        // Only green is kept here because sum is added without a multiply, so the fourth byte must
        // be masked out.
        const __m128i greenUnused = _mm_and_si128(_mm_srli_epi32(pixels, 8), _mm_set1_epi32(0xFF));
        const __m128i sum = _mm_add_epi32(_mm_madd_epi16(blueRed, _mm_set1_epi32(0x00010001)), greenUnused);
        // sum / 3 for every sum up to 765: (sum x 43691) >> 17, the high half
        // of a 16-bit product shifted once more.
        return _mm_srli_epi32(_mm_mulhi_epu16(sum, _mm_set1_epi32(43691)), 1);
    }
};

template <class Formula>
struct Sse2Levels : Formula {
    static constexpr int step = 16;
    static void vector(const uint8_t* pixels, uint8_t* out) {
        const __m128i* in = reinterpret_cast<const __m128i*>(pixels);
        // Levels are at most 255, so neither pack saturates, and the 16 bytes keep pixel order.
        const __m128i low = _mm_packs_epi32(Formula::four(_mm_loadu_si128(in)), Formula::four(_mm_loadu_si128(in + 1)));
        const __m128i high =
            _mm_packs_epi32(Formula::four(_mm_loadu_si128(in + 2)), Formula::four(_mm_loadu_si128(in + 3)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low, high));
    }
};

const HistogramPath* builtPaths() {
    // This must run before __builtin_cpu_supports. The static table below is filled only on the
    // first call.
    __builtin_cpu_init();
    static const HistogramPath paths[] = {
        {"SSE2", countSse2, __builtin_cpu_supports("sse2") != 0},
        {"AVX2", countAvx2, __builtin_cpu_supports("avx2") != 0},
        {"AVX-512", countAvx512, __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")},
    };
    return paths;
}

constexpr int pathCount = 3;

HistogramCount chosenCount() {
    const HistogramPath* paths = builtPaths();
    // Each later supported entry replaces the choice, so the last supported path in table order
    // wins: AVX2 without AVX-512 gives countAvx2.
    HistogramCount chosen = countSse2;
    for (int i = 0; i < pathCount; ++i)
        if (paths[i].supported) chosen = paths[i].count;
    return chosen;
}

}  // namespace

void countSse2(const uint8_t* first, ptrdiff_t pitch, int64_t rows, int64_t columns, int32_t* table, int type) {
    // 0 selects luma and any other type gray; referenceHistogramWith has already rejected types
    // other than 0 and 1.
    if (type == 0)
        countRows<Sse2Levels<Sse2Luma>>(first, pitch, rows, columns, table);
    else
        countRows<Sse2Levels<Sse2Gray>>(first, pitch, rows, columns, table);
}

}  // namespace histogram

const HistogramPath* histogramPaths(int& count) {
    static const HistogramPath* const paths = histogram::builtPaths();
    count = histogram::pathCount;
    return paths;
}

void referenceHistogram(const uint8_t* data, int32_t w, int32_t h, ptrdiff_t pitch, int32_t x,
                        int32_t y, int32_t dx, int32_t dy, int32_t* table, int type) {
    // The path is chosen once, on the first call, and reused afterwards.
    static const HistogramCount count = histogram::chosenCount();
    referenceHistogramWith(count, data, w, h, pitch, x, y, dx, dy, table, type);
}

void referenceHistogramWith(HistogramCount count, const uint8_t* data, int32_t w, int32_t h,
                            ptrdiff_t pitch, int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t* table, int type) {
    if (dx <= 0 || dy <= 0 || (type != 0 && type != 1)) return;
    // Rows count from data in memory order. For example, x = -5, dx = 10 on w = 4 clips to columns
    // 0 to 4, so 4 columns are counted.
    const int64_t left = std::max<int64_t>(x, 0);
    const int64_t top = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(int64_t{x} + dx, w);
    const int64_t bottom = std::min<int64_t>(int64_t{y} + dy, h);
    // A rectangle wholly outside the frame adds nothing to the table.
    if (right <= left || bottom <= top) return;
    count(data + top * pitch + 4 * left, pitch, bottom - top, right - left, table, type);
}
