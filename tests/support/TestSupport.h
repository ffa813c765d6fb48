// Helpers shared by the tests: frames in memory, the module in the stand-in
// host, fresh threads, draw counts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/FrameBuffers.h"
#include "engine/HostHistogram.h"
#include "engine/NoiseSource.h"
#include "hostkit/HostBitmap.h"
#include "hostkit/StandInHost.h"
#include "tests/support/FreshThread.h"

struct Rgb {
    int red, green, blue;
    bool operator==(const Rgb& o) const { return red == o.red && green == o.green && blue == o.blue; }
};

// A 32-bit frame in memory with a pitch of its own (at least 4 w bytes),
// laid out as the host hands frames over: bottom-up. Memory row 0 (`data()`)
// is the image's bottom row, and image row y counted from the top is memory
// row h - 1 - y. `at`, `set` and `get` address memory rows, for the tests
// to which orientation is nothing; `imageAt`, `setImage` and `getImage`
// address image rows, for those that count rectangles as the host does.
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

    // Memory row y.
    uint8_t* at(int32_t x, int32_t y) { return bytes_.data() + y * pitch_ + 4 * x; }
    const uint8_t* at(int32_t x, int32_t y) const { return bytes_.data() + y * pitch_ + 4 * x; }
    // Image row y, from the top.
    uint8_t* imageAt(int32_t x, int32_t y) { return at(x, h_ - 1 - y); }
    const uint8_t* imageAt(int32_t x, int32_t y) const { return at(x, h_ - 1 - y); }

    void set(int32_t x, int32_t y, Rgb c, uint8_t unused = 0) { put(at(x, y), c, unused); }
    void setImage(int32_t x, int32_t y, Rgb c, uint8_t unused = 0) { put(imageAt(x, y), c, unused); }
    void fill(Rgb c) {
        for (int32_t y = 0; y < h_; ++y)
            for (int32_t x = 0; x < w_; ++x) set(x, y, c);
    }
    Rgb get(int32_t x, int32_t y) const { return rgbAt(at(x, y)); }
    Rgb getImage(int32_t x, int32_t y) const { return rgbAt(imageAt(x, y)); }
    uint8_t unusedByte(int32_t x, int32_t y) const { return at(x, y)[3]; }

    // The engine's view: the host's histogram (engine/HostHistogram.h) on
    // this bottom-up frame.
    SourceFrame source() const { return SourceFrame{data(), w_, h_, pitch_, &histogramOf, this}; }
    DestinationFrame destination() { return DestinationFrame{data()}; }
    // The host's bitmap of this frame.
    HostBitmap bitmap() { return HostBitmap(data(), w_, h_, static_cast<int32_t>(pitch_)); }

private:
    static void put(uint8_t* p, Rgb c, uint8_t unused) {
        p[0] = static_cast<uint8_t>(c.blue);
        p[1] = static_cast<uint8_t>(c.green);
        p[2] = static_cast<uint8_t>(c.red);
        p[3] = unused;
    }
    static Rgb rgbAt(const uint8_t* p) { return Rgb{p[2], p[1], p[0]}; }
    static void histogramOf(const void* context, int32_t x, int32_t y, int32_t dx, int32_t dy,
                            int32_t* table, int type) {
        const TestFrame& f = *static_cast<const TestFrame*>(context);
        countHostHistogram(f.data(), f.w_, f.h_, f.pitch_, x, y, dx, dy, table, type);
    }

    int32_t w_, h_;
    ptrdiff_t pitch_;
    std::vector<uint8_t> bytes_;
};

// Loads the module into `host` as the host does at start-up; fails the
// test (and returns false) if it cannot.
inline bool loadModuleIntoHost(StandInHost& host) {
    std::string error;
    const bool loaded = host.loadModule(error);
    EXPECT_TRUE(loaded) << error;
    return loaded;
}

// A new instance of the host's filter with its settings replayed from a
// script line, as the host sets up a saved chain; fails the test (and
// returns null) if the host refuses it.
inline std::unique_ptr<FilterInstance> filterInstanceWith(StandInHost& host, int32_t boost,
                                                          int32_t colourWeighting, int32_t focus,
                                                          uint8_t fill = 0) {
    auto instance = std::make_unique<FilterInstance>(host, fill);
    std::string error;
    const bool ready = instance->create(error) &&
                       instance->replayConfig(boost, colourWeighting, focus, error) && instance->start(error);
    EXPECT_TRUE(ready) << error;
    return ready ? std::move(instance) : nullptr;
}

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
