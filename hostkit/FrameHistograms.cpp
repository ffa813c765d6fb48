#include "hostkit/FrameHistograms.h"

#include <emmintrin.h>

#include <cstring>
#include <vector>

#include "engine/HostHistogram.h"

namespace {

// Counts of one part of the frame (outside or inside the rectangle).
//
// A pixel's blue and green, its first two bytes, make one 16-bit index into
// a table of 65536 pair counts, so one increment counts both; the table is
// folded into blue and green counts at the end. Luma and red are counted
// level by level. Three increments per pixel in all, where stores are what a
// histogram waits on.
struct PartCounts {
    uint32_t* blueGreen;  // 65536 pair counts, zero between frames
    uint32_t luma[256];
    uint32_t red[256];
    uint32_t blue[256];
    uint32_t green[256];
};

// The calling thread's pair tables, one per part: allocated zeroed on its
// first frame and kept for its life.
uint32_t* pairTables() {
    thread_local std::vector<uint32_t> tables(2 * 65536);
    return tables.data();
}

inline uint32_t lumaOf(uint32_t pixel) {
    return static_cast<uint32_t>(hostLumaLevel(static_cast<int>((pixel >> 16) & 0xFF),
                                               static_cast<int>((pixel >> 8) & 0xFF),
                                               static_cast<int>(pixel & 0xFF)));
}

// The luma of 8 pixels at once: blue and red, and green alone, in 16-bit
// halves multiplied and added in pairs; the sums stay below 2^16.
inline void lumaOfEight(const uint8_t* pixels, uint8_t out[8]) {
    const __m128i lowBytes = _mm_set1_epi32(0x00FF00FF);
    __m128i levels[2];
    for (int half = 0; half < 2; ++half) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16 * half));
        const __m128i blueRed = _mm_and_si128(p, lowBytes);
        const __m128i greenUnused = _mm_and_si128(_mm_srli_epi32(p, 8), _mm_set1_epi32(0xFF));
        const __m128i sum = _mm_add_epi32(_mm_madd_epi16(blueRed, _mm_set1_epi32((54 << 16) | 19)),
                                          _mm_madd_epi16(greenUnused, _mm_set1_epi32(183)));
        levels[half] = _mm_srli_epi32(sum, 8);
    }
    const __m128i words = _mm_packs_epi32(levels[0], levels[1]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}

inline void countPixel(PartCounts& c, const uint8_t* pixel, uint32_t luma) {
    uint16_t blueGreen;
    std::memcpy(&blueGreen, pixel, sizeof blueGreen);
    ++c.blueGreen[blueGreen];
    ++c.luma[luma];
    ++c.red[pixel[2]];
}

void countSpan(PartCounts& c, const uint8_t* first, int64_t columns) {
    int64_t i = 0;
    for (; i + 8 <= columns; i += 8) {
        const uint8_t* p = first + 4 * i;
        uint8_t luma[8];
        lumaOfEight(p, luma);
        for (int k = 0; k < 8; ++k) countPixel(c, p + 4 * k, luma[k]);
    }
    for (; i < columns; ++i) {
        uint32_t pixel;
        std::memcpy(&pixel, first + 4 * i, sizeof pixel);
        countPixel(c, first + 4 * i, lumaOf(pixel));
    }
}

// Folds the pair counts into blue and green, zeroing them for the next frame.
void foldPairs(PartCounts& c) {
    for (int green = 0; green < 256; ++green) {
        uint32_t* row = c.blueGreen + 256 * green;
        uint32_t sum = 0;
        for (int blue = 0; blue < 256; ++blue) {
            sum += row[blue];
            c.blue[blue] += row[blue];
            row[blue] = 0;
        }
        c.green[green] += sum;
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
    parts[0].blueGreen = pairTables();
    parts[1].blueGreen = pairTables() + 65536;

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

    uint32_t luma[2][256], gray[2][256];
    for (int part = 0; part < 2; ++part) {
        PartCounts& c = parts[part];
        foldPairs(c);
        for (int level = 0; level < 256; ++level) {
            luma[part][level] = c.luma[level];
            gray[part][level] = c.blue[level] + c.green[level] + c.red[level];
        }
    }
    for (int level = 0; level < 256; ++level) {
        luma_[0][level] = luma[0][level] + luma[1][level];
        luma_[1][level] = luma[1][level];
        gray_[0][level] = gray[0][level] + gray[1][level];
        gray_[1][level] = gray[1][level];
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
