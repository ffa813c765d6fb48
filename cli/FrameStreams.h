// Sources and sinks of 32-bit frames (blue, green, red, unused in memory,
// no padding), whatever file or program is behind them. Files and pipes
// carry a frame's rows as the image runs, top to bottom; the frames the
// command keeps in memory run as the host hands them to the filter,
// bottom-up. Each transfer puts every row in its place through a view of
// the frame's rows, so that no frame is copied to turn it over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct FrameGeometry {
    int32_t width = 0;
    int32_t height = 0;
    uint64_t bytes() const { return uint64_t(uint32_t(width)) * uint32_t(height) * 4u; }
    size_t rowBytes() const { return size_t(uint32_t(width)) * 4u; }
};

// A frame's rows in image order: `top` is the image's top row, and `step`
// the signed byte distance from one image row to the next one down (the row
// length for a top-down buffer, minus it for a bottom-up one).
struct FrameRows {
    uint8_t* top = nullptr;
    ptrdiff_t step = 0;
    uint8_t* row(int32_t y) const { return top + ptrdiff_t{y} * step; }
};

struct ConstFrameRows {
    const uint8_t* top = nullptr;
    ptrdiff_t step = 0;
    ConstFrameRows() = default;
    ConstFrameRows(const uint8_t* topRow, ptrdiff_t rowStep) : top(topRow), step(rowStep) {}
    // Rows that may be written may also be read.
    ConstFrameRows(FrameRows rows) : top(rows.top), step(rows.step) {}
    const uint8_t* row(int32_t y) const { return top + ptrdiff_t{y} * step; }
};

// A buffer of geometry.height rows of width * 4 bytes whose first row in
// memory is the image's bottom row: how the host hands frames to the filter
// (data at the bottom row, each pitch step one row up the image).
FrameRows bottomUpRows(uint8_t* buffer, const FrameGeometry& geometry);
ConstFrameRows bottomUpRows(const uint8_t* buffer, const FrameGeometry& geometry);
// A buffer whose first row is the image's top row, as files hold frames.
FrameRows topDownRows(uint8_t* buffer, const FrameGeometry& geometry);
ConstFrameRows topDownRows(const uint8_t* buffer, const FrameGeometry& geometry);

// Copies a frame's rows, image row to image row.
void copyRows(FrameRows to, ConstFrameRows from, const FrameGeometry& geometry);

class FrameReader {
public:
    enum class Status { frame, end, failed };
    virtual ~FrameReader() = default;
    // Fills the rows of `frame` with the next frame.
    virtual Status read(FrameRows frame, std::string& error) = 0;
    // After the end: whether the source ended cleanly.
    virtual bool finish(std::string& error) = 0;
};

class FrameWriter {
public:
    virtual ~FrameWriter() = default;
    virtual bool write(ConstFrameRows frame, std::string& error) = 0;
    // Completes the output; false if anything along the way failed.
    virtual bool finish(std::string& error) = 0;
};

// Reads or writes exactly `size` bytes, retrying short transfers.
// Returns the bytes moved (less than size only at the end of input or on error).
size_t readFully(int fd, uint8_t* data, size_t size, int& errorNumber);
bool writeFully(int fd, const uint8_t* data, size_t size, int& errorNumber);

// The same for one frame (geometry.bytes() bytes) whose rows come from or go
// to `fd` in image order, top to bottom: reads return the bytes read, which
// fill the image's rows from the top, less than the frame only at the end of
// input or on error.
size_t readRows(int fd, FrameRows frame, const FrameGeometry& geometry, int& errorNumber);
bool writeRows(int fd, ConstFrameRows frame, const FrameGeometry& geometry, int& errorNumber);
