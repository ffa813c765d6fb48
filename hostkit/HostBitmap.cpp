/*
 * Points a host-style bitmap at memory and answers Histogram requests. With counting off it
 * returns true and leaves the table untouched. While pixels are held it answers from counts_, and
 * otherwise it counts the requested rectangle directly.
 */
#include "hostkit/HostBitmap.h"

#include "engine/HostHistogram.h"

void HostBitmap::attach(void* bottomRow, int32_t width, int32_t height, int32_t rowPitch) {
    data = static_cast<Pixel32*>(bottomRow);
    depth = 32;
    w = width;
    h = height;
    pitch = rowPitch;
    // Informational only, and kept defined for any width and height that
    // a test may hand over.
    modulo = static_cast<ptrdiff_t>(int64_t{rowPitch} - 4 * int64_t{width});
    size = static_cast<ptrdiff_t>(int64_t{rowPitch} * height);
    offset = 0;
    // A newly attached frame drops any hold and any counts made ahead, because those belonged to
    // the previous pixels.
    holding_ = false;
    countedAhead_ = false;
}

void HostBitmap::countAhead() {
    counts_.countFrame(reinterpret_cast<const uint8_t*>(data), w, h, pitch);
    // When counting is off, countedAhead_ stays false, so the next holdPixels forgets these
    // counts.
    countedAhead_ = histogramsCount_;
}

bool HostBitmap::Histogram(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t* table, int type) const {
    if (!histogramsCount_) return true;
    const auto* pixels = reinterpret_cast<const uint8_t*>(data);
    if (holding_) return counts_.histogram(pixels, w, h, pitch, x, y, dx, dy, table, type);
    return countHostHistogram(pixels, w, h, pitch, x, y, dx, dy, table, type);
}
