#include "engine/FrameHistograms.h"

#include <emmintrin.h>

#include <cstring>

#include "engine/FrameAnalysis.h"
#include "engine/HostHistogram.h"

namespace {

// Counts of one part of the frame (outside or inside the rectangle): blue,
// green, red and luma, level by level, four increments per pixel. A
// histogram waits on its increments, and two in a row at one level wait on
// each other; natural pictures repeat levels from pixel to pixel, so
// neighbouring pixels count into two copies of the tables, added up at the
// end. 8 KB, small enough to stay in the first-level cache.
constexpr int copies = 2;
enum Channel { blueCounts, greenCounts, redCounts, lumaCounts };
struct PartCounts {
    uint32_t levels[copies][4][256];
};

// A pixel's blue, green and red bytes with its luma in the fourth, unused
// byte, for four pixels: blue and red, and green alone, in 16-bit halves
// multiplied and added in pairs; the sums stay below 2^16.
inline __m128i withLumaOnTop(__m128i pixels) {
    const __m128i blueRed = _mm_and_si128(pixels, _mm_set1_epi32(0x00FF00FF));
    const __m128i green = _mm_and_si128(_mm_srli_epi32(pixels, 8), _mm_set1_epi32(0xFF));
    const __m128i sum = _mm_add_epi32(_mm_madd_epi16(blueRed, _mm_set1_epi32((54 << 16) | 19)),
                                      _mm_madd_epi16(green, _mm_set1_epi32(183)));
    // The level, sum >> 8, moved to bits 24..31.
    const __m128i luma = _mm_and_si128(_mm_slli_epi32(sum, 16), _mm_set1_epi32(static_cast<int>(0xFF000000u)));
    return _mm_or_si128(_mm_and_si128(pixels, _mm_set1_epi32(0x00FFFFFF)), luma);
}

inline uint32_t withLumaOnTop(uint32_t pixel) {
    const int luma = hostLumaLevel(static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
                                   static_cast<int>(pixel & 0xFF));
    return (pixel & 0x00FFFFFFu) | static_cast<uint32_t>(luma) << 24;
}

// One pixel as withLumaOnTop gives it, into one copy of the tables.
inline void countPixel(uint32_t (&levels)[4][256], uint32_t pixel) {
    ++levels[blueCounts][pixel & 0xFF];
    ++levels[greenCounts][(pixel >> 8) & 0xFF];
    ++levels[redCounts][(pixel >> 16) & 0xFF];
    ++levels[lumaCounts][pixel >> 24];
}

void countSpan(PartCounts& c, const uint8_t* first, int64_t columns) {
    int64_t i = 0;
    for (; i + 8 <= columns; i += 8) {
        const uint8_t* p = first + 4 * i;
        uint32_t pixels[8];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels),
                         withLumaOnTop(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + 4),
                         withLumaOnTop(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16))));
        for (int k = 0; k < 8; ++k) countPixel(c.levels[k % copies], pixels[k]);
    }
    for (; i < columns; ++i) {
        uint32_t pixel;
        std::memcpy(&pixel, first + 4 * i, sizeof pixel);
        countPixel(c.levels[0], withLumaOnTop(pixel));
    }
}

}  // namespace

void FrameHistograms::count(const uint8_t* data, int32_t w, int32_t h, ptrdiff_t pitch, int32_t x,
                            int32_t y, int32_t dx, int32_t dy) {
    // A frame of no width has no rows to walk either.
    w_ = w > 0 && h > 0 ? w : 0;
    h_ = w > 0 && h > 0 ? h : 0;
    // A rectangle that is empty or reaches outside the frame is not counted
    // apart: requests for it are left to the plain counting.
    const bool inner = dx > 0 && dy > 0 && x >= 0 && y >= 0 && int64_t{x} + dx <= w_ && int64_t{y} + dy <= h_;
    x_ = inner ? x : 0;
    y_ = inner ? y : 0;
    dx_ = inner ? dx : 0;
    dy_ = inner ? dy : 0;

    PartCounts parts[2];  // outside and inside the rectangle
    std::memset(parts, 0, sizeof parts);

    // The rectangle's image rows y .. y + dy - 1 are memory rows
    // h - y - dy .. h - y - 1.
    const int64_t innerFirst = inner ? int64_t{h_} - y - dy : h_;
    const int64_t innerEnd = inner ? int64_t{h_} - y : h_;
    for (int64_t row = 0; row < h_; ++row) {
        const uint8_t* p = data + row * pitch;
        if (row < innerFirst || row >= innerEnd) {
            countSpan(parts[0], p, w_);
        } else {
            countSpan(parts[0], p, x);
            countSpan(parts[1], p + 4 * int64_t{x}, dx);
            countSpan(parts[0], p + 4 * (int64_t{x} + dx), int64_t{w_} - x - dx);
        }
    }

    // Counts add modulo 2^32, as the host's counters do.
    for (int level = 0; level < 256; ++level) {
        uint32_t luma[2] = {}, gray[2] = {};
        for (int part = 0; part < 2; ++part)
            for (const auto& levels : parts[part].levels) {
                luma[part] += levels[lumaCounts][level];
                gray[part] += levels[blueCounts][level] + levels[greenCounts][level] + levels[redCounts][level];
            }
        luma_[0][level] = luma[0] + luma[1];
        luma_[1][level] = luma[1];
        gray_[0][level] = gray[0] + gray[1];
        gray_[1][level] = gray[1];
    }
}

bool FrameHistograms::answer(int32_t x, int32_t y, int32_t dx, int32_t dy, int type, int32_t* table) const {
    if ((type != histogramLuma && type != histogramGray) || dx <= 0 || dy <= 0) return false;
    int part;
    if (x == 0 && y == 0 && dx == w_ && dy == h_)
        part = 0;
    else if (x == x_ && y == y_ && dx == dx_ && dy == dy_)
        part = 1;
    else
        return false;
    addCounts(table, type == histogramLuma ? luma_[part] : gray_[part]);
    return true;
}

void FrameHistograms::countFrame(const uint8_t* data, int32_t w, int32_t h, ptrdiff_t pitch) {
    const CentreRect centre = centreRectangle(w, h);
    count(data, w, h, pitch, centre.x, centre.y, centre.dx, centre.dy);
    counted_ = true;
}

bool FrameHistograms::histogram(const uint8_t* data, int32_t w, int32_t h, ptrdiff_t pitch, int32_t x,
                                int32_t y, int32_t dx, int32_t dy, int32_t* table, int type) {
    if (!counted_) countFrame(data, w, h, pitch);
    return answer(x, y, dx, dy, type, table) || countHostHistogram(data, w, h, pitch, x, y, dx, dy, table, type);
}
