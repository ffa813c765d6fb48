// The four tables a filter asks of a frame, counted in one pass.
//
// A filter of this kind asks for luma and gray over the whole frame and over
// one centre rectangle, four requests for the same pixels. Counted one by one
// that is four walks over the frame, gray alone at three counts per pixel.
// Here a single walk counts each pixel's luma, blue, green and red once, into
// tables for the pixels inside and outside the rectangle; the frame's tables
// are the sums. Uses 512 KB of pair tables per thread, allocated once. Every table is exactly what the host's Histogram gives for
// that rectangle and type (engine/HostHistogram.h).
#pragma once

#include <cstddef>
#include <cstdint>

class FrameHistograms {
public:
    // Counts a bottom-up frame (as the host's bitmaps are), with the inner
    // rectangle (x, y, dx, dy) in the host's terms: y from the image's top.
    // The rectangle must lie within the frame; it may be empty.
    void count(const uint8_t* data, int32_t w, int32_t h, ptrdiff_t pitch, int32_t x, int32_t y,
               int32_t dx, int32_t dy);

    // Adds the table for (x, y, dx, dy) and `type` to `table` and returns
    // true when the request is the whole frame or the inner rectangle, with
    // type luma or gray; otherwise leaves the table alone and returns false.
    bool answer(int32_t x, int32_t y, int32_t dx, int32_t dy, int type, int32_t* table) const;

private:
    int32_t w_ = 0, h_ = 0;
    int32_t x_ = 0, y_ = 0, dx_ = 0, dy_ = 0;
    // [0] the whole frame, [1] the inner rectangle.
    uint32_t luma_[2][256] = {};
    uint32_t gray_[2][256] = {};
};
