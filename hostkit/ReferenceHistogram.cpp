#include "hostkit/ReferenceHistogram.h"

#include <algorithm>

int lumaLevel(int red, int green, int blue) {
    return (54 * red + 183 * green + 19 * blue + 128) >> 8;
}

int grayLevel(int red, int green, int blue) {
    return (red + green + blue) / 3;
}

void referenceHistogram(const uint8_t* data, int32_t w, int32_t h, ptrdiff_t pitch, int32_t x,
                        int32_t y, int32_t dx, int32_t dy, int32_t* table, int type) {
    if (dx <= 0 || dy <= 0 || (type != 0 && type != 1)) return;
    const int64_t left = std::max<int64_t>(x, 0);
    const int64_t top = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(int64_t{x} + dx, w);
    const int64_t bottom = std::min<int64_t>(int64_t{y} + dy, h);
    for (int64_t row = top; row < bottom; ++row) {
        const uint8_t* p = data + row * pitch + 4 * left;
        for (int64_t col = left; col < right; ++col, p += 4) {
            const int blue = p[0], green = p[1], red = p[2];
            ++table[type == 0 ? lumaLevel(red, green, blue) : grayLevel(red, green, blue)];
        }
    }
}
