// The host's side of the histogram contract, for frames in memory: used by
// our stand-in hosts (tests, the command-line host, the Windows test host).
//
// Levels, from a pixel's red R, green G and blue B:
//   luma = (54 R + 183 G + 19 B + 128) >> 8
//   gray = (R + G + B) / 3   (integer division)
// x counts columns from the left and y rows from the first row in memory. A
// rectangle with dx or dy of 0 or less leaves the table as it is (zero); any
// part of a rectangle outside the frame is not counted.
#pragma once

#include <cstddef>
#include <cstdint>

int lumaLevel(int red, int green, int blue);
int grayLevel(int red, int green, int blue);

// Adds the counts of the rectangle into `table` (256 entries); type 0 luma,
// 1 gray; any other type adds nothing. Uses the widest counting this
// processor runs.
void referenceHistogram(const uint8_t* data, int32_t w, int32_t h, ptrdiff_t pitch, int32_t x,
                        int32_t y, int32_t dx, int32_t dy, int32_t* table, int type);

// The counting for one instruction set, over rows of pixels already clipped
// to the frame: type 0 luma, 1 gray.
using HistogramCount = void (*)(const uint8_t* first, ptrdiff_t pitch, int64_t rows, int64_t columns,
                                int32_t* table, int type);

struct HistogramPath {
    const char* name;
    HistogramCount count;
    bool supported;  // by this processor
};

// Every counting built in, for the tests and benchmarks.
const HistogramPath* histogramPaths(int& count);

// referenceHistogram with the given counting.
void referenceHistogramWith(HistogramCount count, const uint8_t* data, int32_t w, int32_t h, ptrdiff_t pitch,
                            int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t* table, int type);
