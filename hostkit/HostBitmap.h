// A 32-bit bitmap as the real host hands it to a filter: rows bottom-up in
// memory (`data` is the image's bottom row, each step of a positive `pitch`
// goes one row up) and the host's Histogram operation (or, as in the host's
// x64 builds, one that counts nothing). What our stand-in
// hosts give the module as `src` and `dst`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/HostInterface.h"
#include "engine/FrameHistograms.h"

class HostBitmap : public VFBitmap {
public:
    HostBitmap() = default;
    // `bottomRow`: the first row in memory, the image's bottom row.
    HostBitmap(void* bottomRow, int32_t width, int32_t height, int32_t rowPitch) {
        attach(bottomRow, width, height, rowPitch);
    }
    // The host copies bitmap records freely; a copy starts with no counts held.
    HostBitmap(const HostBitmap& other) : VFBitmap(other), histogramsCount_(other.histogramsCount_) {}
    HostBitmap& operator=(const HostBitmap& other) {
        VFBitmap::operator=(other);
        histogramsCount_ = other.histogramsCount_;
        holding_ = false;
        return *this;
    }

    void attach(void* bottomRow, int32_t width, int32_t height, int32_t rowPitch);

    // The image's row y, counted from the top.
    uint8_t* imageRow(int32_t y) const {
        return reinterpret_cast<uint8_t*>(data) + (ptrdiff_t{h} - 1 - y) * pitch;
    }

    // The host's Histogram (engine/HostHistogram.h).
    bool Histogram(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t* table, int type) const override;

    // While the host holds the pixels fixed (during one run of the filter,
    // which reads its source before it writes), the first request counts
    // the frame and the centre rectangle the filter asks for in one pass,
    // and the filter's requests for them are answered from those counts.
    void holdPixels() {
        holding_ = true;
        if (!countedAhead_) counts_.forget();
    }
    void releasePixels() {
        holding_ = false;
        countedAhead_ = false;
    }

    // Counts the frame and the filter's centre rectangle now, on whichever
    // thread has just read the pixels, so that the next run's requests are
    // answered at once. The pixels stay as they are until that run ends.
    void countAhead();

    // false: Histogram returns true and leaves the table as it was, as the
    // host's x64 builds do.
    void countHistograms(bool counts) { histogramsCount_ = counts; }

private:
    bool histogramsCount_ = true;
    bool holding_ = false;
    bool countedAhead_ = false;
    mutable FrameHistograms counts_;
};
