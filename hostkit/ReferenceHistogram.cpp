#include "hostkit/ReferenceHistogram.h"

#include <algorithm>
#include <cstring>

int lumaLevel(int red, int green, int blue) {
    return (54 * red + 183 * green + 19 * blue + 128) >> 8;
}

int grayLevel(int red, int green, int blue) {
    return (red + green + blue) / 3;
}

namespace {

// Levels are worked out for a stretch of a row at a time (a loop the
// compiler can vectorise), then counted. Counting goes round four
// sub-tables, so that runs of equal levels do not wait on their own
// previous increment; they are summed into the caller's table at the end.
constexpr int stretch = 512;

struct LumaOf {
    static uint8_t level(uint32_t p) {
        const uint32_t blue = p & 0xFF, green = (p >> 8) & 0xFF, red = (p >> 16) & 0xFF;
        return static_cast<uint8_t>((54 * red + 183 * green + 19 * blue + 128) >> 8);
    }
};

struct GrayOf {
    static uint8_t level(uint32_t p) {
        const uint32_t sum = (p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF);
        // sum / 3 for every sum up to 765: 43691 / 2^17 is just above 1/3.
        return static_cast<uint8_t>((sum * 43691u) >> 17);
    }
};

template <class Level>
void countRows(const uint8_t* first, ptrdiff_t pitch, int64_t rows, int64_t columns, int32_t* table) {
    uint32_t counts[4][256];
    std::memset(counts, 0, sizeof counts);
    uint32_t pixels[stretch];
    uint8_t levels[stretch];
    for (int64_t row = 0; row < rows; ++row) {
        const uint8_t* p = first + row * pitch;
        for (int64_t done = 0; done < columns;) {
            const int n = static_cast<int>(std::min<int64_t>(stretch, columns - done));
            std::memcpy(pixels, p + 4 * done, 4 * static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) levels[i] = Level::level(pixels[i]);
            int i = 0;
            for (; i + 4 <= n; i += 4) {
                ++counts[0][levels[i]];
                ++counts[1][levels[i + 1]];
                ++counts[2][levels[i + 2]];
                ++counts[3][levels[i + 3]];
            }
            for (; i < n; ++i) ++counts[0][levels[i]];
            done += n;
        }
    }
    for (int level = 0; level < 256; ++level)
        table[level] += static_cast<int32_t>(counts[0][level] + counts[1][level] + counts[2][level] +
                                             counts[3][level]);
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
