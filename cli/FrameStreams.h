// Sources and sinks of 32-bit frames (blue, green, red, unused in memory,
// rows first to last, no padding), whatever file or program is behind them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct FrameGeometry {
    int32_t width = 0;
    int32_t height = 0;
    uint64_t bytes() const { return uint64_t(uint32_t(width)) * uint32_t(height) * 4u; }
};

class FrameReader {
public:
    enum class Status { frame, end, failed };
    virtual ~FrameReader() = default;
    // Fills `frame` (geometry.bytes() bytes) with the next frame.
    virtual Status read(uint8_t* frame, std::string& error) = 0;
    // After the end: whether the source ended cleanly.
    virtual bool finish(std::string& error) = 0;
};

class FrameWriter {
public:
    virtual ~FrameWriter() = default;
    virtual bool write(const uint8_t* frame, std::string& error) = 0;
    // Completes the output; false if anything along the way failed.
    virtual bool finish(std::string& error) = 0;
};

// Reads or writes exactly `size` bytes, retrying short transfers.
// Returns the bytes moved (less than size only at the end of input or on error).
size_t readFully(int fd, uint8_t* data, size_t size, int& errorNumber);
bool writeFully(int fd, const uint8_t* data, size_t size, int& errorNumber);
