// The engine's view of a frame: plain 32-bit pixels and the host's histogram
// contract, so that the engine runs with or without the host.
#pragma once

#include <cstddef>
#include <cstdint>

// Counts the levels of the rectangle (x, y, dx, dy) into `table`, which the
// caller has zeroed: type 0 luma, 1 gray. Entry L then holds the number of the
// rectangle's pixels whose level is L; an empty rectangle leaves it zero.
using HistogramFunction = void (*)(const void* context, int32_t x, int32_t y, int32_t dx,
                                   int32_t dy, int32_t* table, int type);

// A source frame: pixels in memory order blue, green, red, unused.
struct SourceFrame {
    const uint8_t* data;   // first pixel of the first row in memory
    int32_t w;
    int32_t h;
    ptrdiff_t pitch;       // bytes from the start of one row to the next
    HistogramFunction histogram;
    const void* histogramContext;
};

// The destination has the source's geometry; only its first pixel is given.
// It may be the source's own buffer.
struct DestinationFrame {
    uint8_t* data;
};
