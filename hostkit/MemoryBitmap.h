// A host bitmap over pixels in memory, whose histogram operation is the
// reference histogram: what our stand-in hosts hand to the module as `src`
// and `dst`.
#pragma once

#include <cstdint>

#include "host/HostInterface.h"
#include "hostkit/ReferenceHistogram.h"

class MemoryBitmap : public VFBitmap {
public:
    MemoryBitmap() = default;
    MemoryBitmap(void* pixels, int32_t width, int32_t height, int32_t rowPitch) {
        attach(pixels, width, height, rowPitch);
    }

    void attach(void* pixels, int32_t width, int32_t height, int32_t rowPitch) {
        data = static_cast<Pixel32*>(pixels);
        depth = 32;
        w = width;
        h = height;
        pitch = rowPitch;
        // Informational only, and kept defined for any width and height that
        // a test may hand over.
        modulo = static_cast<int32_t>(int64_t{rowPitch} - 4 * int64_t{width});
        size = static_cast<int32_t>(int64_t{rowPitch} * height);
        offset = 0;
    }

    bool Histogram(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t* table,
                   int type) const override {
        referenceHistogram(reinterpret_cast<const uint8_t*>(data), w, h, pitch, x, y, dx, dy, table,
                           type);
        return true;
    }
};
