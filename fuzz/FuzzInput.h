// A fuzzer's input read as a plain record, front to back, little-endian:
// every input, however short, is a valid case (reads past the end give 0),
// and seed files are easy to write (make_seeds.py).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

    uint32_t word() {
        uint32_t value = 0;
        for (int shift = 0; shift < 32; shift += 8) value |= static_cast<uint32_t>(byte()) << shift;
        return value;
    }

    // A selector byte, then either an edge value (the integer's ends, the
    // settings' ends and their neighbours) or four bytes of any value: edge
    // values come up often without the fuzzer guessing four exact bytes.
    int32_t edgyInteger() {
        static constexpr int32_t edges[] = {
            std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min() + 1, -65536, -301,
            -1, 0, 1, 150, 255, 256, 299, 300, 301, 65536, std::numeric_limits<int32_t>::max() - 1,
            std::numeric_limits<int32_t>::max()};
        const uint8_t selector = byte();
        if (selector < sizeof edges / sizeof edges[0]) return edges[selector];
        return static_cast<int32_t>(word());
    }

    // The same for single-precision values: NaN, infinities, zeros, the
    // smallest and largest magnitudes, and the levels where the tone table's
    // bounds change; otherwise any bit pattern.
    float edgyFloat() {
        static constexpr float edges[] = {
            std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
            0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(),
            std::numeric_limits<float>::lowest(), 0.5f, 1.0f, 1.00392163f, 1.0039454f, 1.004f,
            -1.0f, 3.0e9f};
        const uint8_t selector = byte();
        if (selector < sizeof edges / sizeof edges[0]) return edges[selector];
        const uint32_t bits = word();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // Fills `out` with the rest of the input, repeated as often as needed;
    // zeros when nothing is left.
    void fillWithRest(uint8_t* out, size_t count) {
        const size_t restSize = size_ - at_;
        for (size_t i = 0; i < count; ++i) out[i] = restSize ? data_[at_ + i % restSize] : 0;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};
