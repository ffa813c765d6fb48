// The video host's Histogram operation on a 32-bit bitmap, as the host
// itself defines it. The module takes its four histograms from the host
// through this operation; where a host cannot count them, the module counts
// them itself with this same definition, and our stand-in hosts answer with
// it, so that every host gives the module the same tables.
//
// The host's bitmaps are bottom-up: `data` is the image's bottom row and each
// step of `pitch` goes one row up. Rectangles count y from the image's top.
// Levels, from a pixel's red R, green G and blue B:
//   luma (type 0): one count at (54 R + 183 G + 19 B) >> 8, truncated
//   gray (type 1): three counts, one at each of B, G and R
//   red, green, blue (types 2, 3, 4): one count at that channel
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/HostInterface.h"

// The weights add up to 256, so white is 255.
constexpr int hostLumaLevel(int red, int green, int blue) {
    return (54 * red + 183 * green + 19 * blue) >> 8;
}

// Adds `counts` to `table` as the host's 32-bit counters add: modulo 2^32.
inline void addCounts(int32_t* table, const uint32_t counts[256]) {
    for (int level = 0; level < 256; ++level)
        table[level] = static_cast<int32_t>(static_cast<uint32_t>(table[level]) + counts[level]);
}

// Adds the counts of the rectangle to `table` (256 entries, which the caller
// has zeroed) and returns true; returns false, counting nothing, when the
// clipped rectangle is empty or the type is unknown. Plain per-pixel
// counting.
bool countHostHistogram(const uint8_t* data, int32_t w, int32_t h, ptrdiff_t pitch, int32_t x,
                        int32_t y, int32_t dx, int32_t dy, int32_t* table, int type);
