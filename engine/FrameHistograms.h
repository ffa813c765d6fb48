// The four tables the filter asks of a frame, counted in one pass.
//
// The filter asks for luma and gray over the whole frame and over one centre
// rectangle: four requests for the same pixels. Counted one by one that is
// four walks over the frame, gray alone at three counts per pixel. Here a
// single walk counts each pixel's luma, blue, green and red once, into tables
// for the pixels inside and outside the rectangle; the frame's tables are the
// sums. Every table is exactly what the host's Histogram gives for that
// rectangle and type (engine/HostHistogram.h).
//
// Both the stand-in host's bitmaps and the module itself (for a host whose
// bitmaps cannot count) answer the filter's requests this way. Nothing is
// allocated: the counting tables live on the stack during the pass.
#pragma once

#include <cstddef>
#include <cstdint>

class FrameHistograms {
public:
    // Counts a bottom-up frame (as the host's bitmaps are), with the inner
    // rectangle (x, y, dx, dy) in the host's terms: y from the image's top.
    // An inner rectangle that is empty or reaches outside the frame is not
    // counted apart.
    void count(const uint8_t* data, int32_t w, int32_t h, ptrdiff_t pitch, int32_t x, int32_t y,
               int32_t dx, int32_t dy);

    // Adds the table for (x, y, dx, dy) and `type` to `table` and returns
    // true when the request is the whole frame or the inner rectangle, with
    // type luma or gray; otherwise leaves the table alone and returns false.
    bool answer(int32_t x, int32_t y, int32_t dx, int32_t dy, int type, int32_t* table) const;

    // Counts the frame and the centre rectangle the filter asks for, for the
    // requests of `histogram` until `forget`.
    void countFrame(const uint8_t* data, int32_t w, int32_t h, ptrdiff_t pitch);

    // A request of the host's Histogram on pixels that stay fixed until
    // `forget`: the first request counts the frame and the filter's centre
    // rectangle in one pass, and the filter's requests are answered from
    // those counts; any other request is counted plainly. Returns what the
    // host's Histogram returns.
    bool histogram(const uint8_t* data, int32_t w, int32_t h, ptrdiff_t pitch, int32_t x, int32_t y,
                   int32_t dx, int32_t dy, int32_t* table, int type);
    // The pixels may have changed: the next request counts afresh.
    void forget() { counted_ = false; }

private:
    bool counted_ = false;
    int32_t w_ = 0, h_ = 0;
    int32_t x_ = 0, y_ = 0, dx_ = 0, dy_ = 0;
    // [0] the whole frame, [1] the inner rectangle.
    uint32_t luma_[2][256] = {};
    uint32_t gray_[2][256] = {};
};
