// Helpers shared by the tests: frames in memory, fresh threads, draw counts.
#pragma once

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/FrameBuffers.h"
#include "engine/NoiseSource.h"
#include "hostkit/ReferenceHistogram.h"

// Runs `body` on a new thread, whose NoiseSource makes its first draw there.
template <class Body>
void onFreshThread(Body body) {
    std::thread thread(body);
    thread.join();
}

struct Rgb {
    int red, green, blue;
    bool operator==(const Rgb& o) const { return red == o.red && green == o.green && blue == o.blue; }
};

// A 32-bit frame in memory with a pitch of its own (at least 4 w bytes).
class TestFrame {
public:
    TestFrame(int32_t w, int32_t h, ptrdiff_t pitch = -1)
        : w_(w), h_(h), pitch_(pitch < 0 ? 4 * static_cast<ptrdiff_t>(w > 0 ? w : 0) : pitch),
          bytes_(static_cast<size_t>(pitch_ * (h > 0 ? h : 0)) + 16, 0xAB) {}

    int32_t w() const { return w_; }
    int32_t h() const { return h_; }
    ptrdiff_t pitch() const { return pitch_; }
    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

    uint8_t* at(int32_t x, int32_t y) { return bytes_.data() + y * pitch_ + 4 * x; }
    const uint8_t* at(int32_t x, int32_t y) const { return bytes_.data() + y * pitch_ + 4 * x; }

    void set(int32_t x, int32_t y, Rgb c, uint8_t unused = 0) {
        uint8_t* p = at(x, y);
        p[0] = static_cast<uint8_t>(c.blue);
        p[1] = static_cast<uint8_t>(c.green);
        p[2] = static_cast<uint8_t>(c.red);
        p[3] = unused;
    }
    void fill(Rgb c) {
        for (int32_t y = 0; y < h_; ++y)
            for (int32_t x = 0; x < w_; ++x) set(x, y, c);
    }
    Rgb get(int32_t x, int32_t y) const {
        const uint8_t* p = at(x, y);
        return Rgb{p[2], p[1], p[0]};
    }
    uint8_t unusedByte(int32_t x, int32_t y) const { return at(x, y)[3]; }

    SourceFrame source() const { return SourceFrame{data(), w_, h_, pitch_, &histogramOf, this}; }
    DestinationFrame destination() { return DestinationFrame{data()}; }

private:
    static void histogramOf(const void* context, int32_t x, int32_t y, int32_t dx, int32_t dy,
                            int32_t* table, int type) {
        const TestFrame& f = *static_cast<const TestFrame*>(context);
        referenceHistogram(f.data(), f.w_, f.h_, f.pitch_, x, y, dx, dy, table, type);
    }

    int32_t w_, h_;
    ptrdiff_t pitch_;
    std::vector<uint8_t> bytes_;
};

// Pseudo-random test content from a seed (not the NoiseSource).
inline void fillRandom(TestFrame& frame, uint32_t seed) {
    for (int32_t y = 0; y < frame.h(); ++y)
        for (int32_t x = 0; x < frame.w(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            frame.set(x, y, Rgb{static_cast<int>(seed >> 24), static_cast<int>((seed >> 16) & 255),
                                static_cast<int>((seed >> 8) & 255)},
                      static_cast<uint8_t>(seed));
        }
}

// How many draws lead from state `before` to state `after` (at most `limit`).
inline long drawsBetween(uint32_t before, uint32_t after, long limit = 10000000) {
    NoiseSource walker(before);
    for (long n = 0; n <= limit; ++n) {
        if (walker.state() == after) return n;
        walker.draw();
    }
    return -1;
}

inline uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
