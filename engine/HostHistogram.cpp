#include "engine/HostHistogram.h"

namespace {

// A rectangle clipped to the frame as the host clips it, in memory terms.
struct HistogramRows {
    const uint8_t* first;  // leftmost pixel of the lowest memory row counted
    int64_t rows;
    int64_t columns;
};

// Clips (x, y, dx, dy): a negative x or y moves into dx or dy, then dx and
// dy are cut at the frame's right and bottom edges. False when nothing of
// the rectangle is left (also for a frame of width or height 0 or less).
bool clipHistogramRect(const uint8_t* data, int32_t w, int32_t h, ptrdiff_t pitch, int32_t x,
                       int32_t y, int32_t dx, int32_t dy, HistogramRows& rows) {
    // In 64 bits: no host-given value can overflow on the way.
    int64_t left = x, top = y, width = dx, height = dy;
    if (left < 0) {
        width += left;
        left = 0;
    }
    if (top < 0) {
        height += top;
        top = 0;
    }
    if (width > int64_t{w} - left) width = int64_t{w} - left;
    if (height > int64_t{h} - top) height = int64_t{h} - top;
    if (width <= 0 || height <= 0) return false;
    // Image rows top .. top + height - 1 are memory rows h - top - height
    // .. h - top - 1.
    rows.first = data + (int64_t{h} - top - height) * pitch + 4 * left;
    rows.rows = height;
    rows.columns = width;
    return true;
}

template <class Count>
void eachPixel(const HistogramRows& r, ptrdiff_t pitch, Count count) {
    for (int64_t row = 0; row < r.rows; ++row) {
        const uint8_t* p = r.first + row * pitch;
        for (int64_t column = 0; column < r.columns; ++column, p += 4) count(p[0], p[1], p[2]);
    }
}

}  // namespace

bool countHostHistogram(const uint8_t* data, int32_t w, int32_t h, ptrdiff_t pitch, int32_t x,
                        int32_t y, int32_t dx, int32_t dy, int32_t* table, int type) {
    if (type < histogramLuma || type > histogramBlue) return false;
    HistogramRows r{};
    if (!clipHistogramRect(data, w, h, pitch, x, y, dx, dy, r)) return false;
    uint32_t counts[256] = {};
    switch (type) {
    case histogramLuma:
        eachPixel(r, pitch, [&](int blue, int green, int red) { ++counts[hostLumaLevel(red, green, blue)]; });
        break;
    case histogramGray:
        eachPixel(r, pitch, [&](int blue, int green, int red) {
            ++counts[blue];
            ++counts[green];
            ++counts[red];
        });
        break;
    case histogramRed: eachPixel(r, pitch, [&](int, int, int red) { ++counts[red]; }); break;
    case histogramGreen: eachPixel(r, pitch, [&](int, int green, int) { ++counts[green]; }); break;
    case histogramBlue: eachPixel(r, pitch, [&](int blue, int, int) { ++counts[blue]; }); break;
    }
    addCounts(table, counts);
    return true;
}
