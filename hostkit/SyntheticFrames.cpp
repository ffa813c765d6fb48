/*
 * Fills frames of 4-byte pixels (blue, green, red, then a fourth byte) with test content chosen by
 * FrameContent, each row starting at data + y * pitch. The random contents draw from one linear
 * congruential generator, advanced once per pixel or, for random frames, once per byte, so a given
 * seed always gives the same frame. fillFrame picks the filler, and contentName gives the
 * printable name.
 */
#include "hostkit/SyntheticFrames.h"

#include <cstring>

namespace {

// Advances modulo 2^32 through unsigned wrap-around. Callers take the high bits, since the low
// bits of such a generator repeat with short periods.
inline uint32_t nextRandom(uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed;
}

// Clamps each channel into 0..255; for example, blue -3 stores 0 and red 280 stores 255.
inline void store(uint8_t* p, int red, int green, int blue, uint8_t unused) {
    auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    p[0] = clamp(blue);
    p[1] = clamp(green);
    p[2] = clamp(red);
    p[3] = unused;
}

}  // namespace

void fillNaturalFrame(uint8_t* data, int32_t w, int32_t h, ptrdiff_t pitch, uint32_t seed) {
    // Spans of at least 1 keep the divisions defined for a width or height of 1.
    const int64_t wSpan = w > 1 ? w - 1 : 1;
    const int64_t hSpan = h > 1 ? h - 1 : 1;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = data + y * pitch;
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t r = nextRandom(seed);
            // Bits 28 to 30 give 0..7, so the grain runs from -3 to 4.
            const int grain = static_cast<int>((r >> 28) & 7) - 3;
            const int horizontal = static_cast<int>(x * 160 / wSpan);
            const int vertical = static_cast<int>(y * 70 / hSpan);
            // Darker towards the edges, like a lens vignette.
            const int64_t dx = 2 * x - wSpan, dy = 2 * y - hSpan;
            // Each term is 0 at the centre and up to 39 at an edge. With w 101, wSpan is 100, and
            // x 0 gives dx -100 and 10000 * 40 / 10001 = 39.
            const int vignette = static_cast<int>((dx * dx * 40) / (wSpan * wSpan + 1) +
                                                  (dy * dy * 40) / (hSpan * hSpan + 1));
            const int base = 25 + horizontal / 2 + vertical - vignette;
            int red = base + horizontal / 4 + grain;
            int green = base + grain;
            int blue = base + 30 - horizontal / 5 + grain;
            // Covers the leftmost w/6 columns of the last h/5 rows in memory; for example, rows 80
            // to 99 when h is 100.
            if (x < w / 6 && y > h - h / 5 - 1) red = green = blue = 0;  // a shadow of pure black
            // The fourth byte takes the random value's low byte.
            store(row + 4 * x, red, green, blue, static_cast<uint8_t>(r));
        }
    }
}

void fillDarkFrame(uint8_t* data, int32_t w, int32_t h, ptrdiff_t pitch, uint32_t seed) {
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = data + y * pitch;
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t r = nextRandom(seed);
            // About one pixel in three is pure black. The rest get a level of 4 to 51, with red 6
            // above it and blue 2 below.
            if ((r >> 16) % 3 == 0) {
                store(row + 4 * x, 0, 0, 0, 0);
            } else {
                const int level = 4 + static_cast<int>((r >> 24) % 48);
                store(row + 4 * x, level + 6, level, level - 2, 0);
            }
        }
    }
}

void fillBrightFrame(uint8_t* data, int32_t w, int32_t h, ptrdiff_t pitch, uint32_t seed) {
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = data + y * pitch;
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t r = nextRandom(seed);
            // Two picks in eight give white with the fourth byte 255. One gives a mid tone of 90
            // to 169, green above and blue below. The other five give bright tones of 200 to 255
            // with red the highest.
            const int pick = static_cast<int>((r >> 16) % 8);
            if (pick < 2) {
                store(row + 4 * x, 255, 255, 255, 255);
            } else if (pick == 7) {
                const int level = 90 + static_cast<int>((r >> 24) % 80);
                store(row + 4 * x, level, level + 10, level - 10, 0);
            } else {
                const int level = 200 + static_cast<int>((r >> 24) % 56);
                store(row + 4 * x, level, level - 3, level - 8, 0);
            }
        }
    }
}

void fillRandomFrame(uint8_t* data, int32_t w, int32_t h, ptrdiff_t pitch, uint32_t seed) {
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = data + y * pitch;
        // Every byte, the fourth included, takes the top 8 bits of a new value, so the seed
        // advances four times per pixel.
        for (int32_t x = 0; x < 4 * w; ++x) row[x] = static_cast<uint8_t>(nextRandom(seed) >> 24);
    }
}

namespace {

void fillSteps(uint8_t* data, int32_t w, int32_t h, ptrdiff_t pitch, uint32_t seed) {
    // Grays from both ends of the range and its middle, cycling along diagonals; the seed shifts
    // the phase. For example, seed 0 at x 1, y 1 picks index 3, level 254.
    static const uint8_t levels[] = {0, 1, 128, 254, 255};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = data + y * pitch + 4 * x;
            const uint8_t level = levels[(static_cast<uint32_t>(x + 2 * y) + seed) % 5];
            p[0] = p[1] = p[2] = level;
            p[3] = 0;
        }
}

void fillBlack(uint8_t* data, int32_t w, int32_t h, ptrdiff_t pitch) {
    // Only the 4 * w pixel bytes of each row are cleared; bytes between rows are left alone.
    for (int32_t y = 0; y < h; ++y) std::memset(data + y * pitch, 0, 4 * static_cast<size_t>(w));
}

// Random pixels, then each channel of each pixel changed by `change`.
template <class Change>
void fillRandomChanged(uint8_t* data, int32_t w, int32_t h, ptrdiff_t pitch, uint32_t seed, Change change) {
    // change receives each pixel's address along with its x and y.
    fillRandomFrame(data, w, h, pitch, seed);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) change(data + y * pitch + 4 * x, x, y);
}

}  // namespace

const char* contentName(FrameContent content) {
    switch (content) {
    case FrameContent::natural: return "natural";
    case FrameContent::random: return "random";
    case FrameContent::dark: return "dark";
    case FrameContent::bright: return "bright";
    case FrameContent::steps: return "steps";
    case FrameContent::black: return "black";
    case FrameContent::nearBlack: return "nearBlack";
    case FrameContent::saturated: return "saturated";
    }
    // Reached only for a value outside the enumeration.
    return "?";
}

void fillFrame(FrameContent content, uint8_t* data, int32_t w, int32_t h, ptrdiff_t pitch, uint32_t seed) {
    switch (content) {
    case FrameContent::natural: fillNaturalFrame(data, w, h, pitch, seed); break;
    case FrameContent::random: fillRandomFrame(data, w, h, pitch, seed); break;
    case FrameContent::dark: fillDarkFrame(data, w, h, pitch, seed); break;
    case FrameContent::bright: fillBrightFrame(data, w, h, pitch, seed); break;
    case FrameContent::steps: fillSteps(data, w, h, pitch, seed); break;
    case FrameContent::black: fillBlack(data, w, h, pitch); break;
    case FrameContent::nearBlack:
        fillRandomChanged(data, w, h, pitch, seed, [](uint8_t* p, int32_t, int32_t) {
            // Each colour channel becomes 0, 1 or 2; the fourth byte keeps its random value.
            for (int c = 0; c < 3; ++c) p[c] %= 3;
        });
        break;
    case FrameContent::saturated:
        // One channel per pixel is set to 255, rotating blue, green, red along x + y.
        fillRandomChanged(data, w, h, pitch, seed, [](uint8_t* p, int32_t x, int32_t y) { p[(x + y) % 3] = 255; });
        break;
    }
}
