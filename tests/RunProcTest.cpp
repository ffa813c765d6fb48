/*
 * Tests runProc end to end through MemoryBitmaps: empty frames, out-of-range settings, the effect
 * of zero boost, and golden hashes. runFrom builds a fresh zeroed InstanceData with the given
 * settings and seeds the thread's noise source. It then runs once and returns the output bytes
 * together with the noise state afterwards. Both the picture and the number of noise draws can
 * then be compared.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>

#include "engine/RunProc.h"
#include "host/InstanceData.h"
#include "hostkit/MemoryBitmap.h"
#include "hostkit/SyntheticFrames.h"
#include "TestSupport.h"

namespace {

// One call of runProc as the host makes it, from a given noise state.
struct HostRun {
    std::vector<uint8_t> output;
    uint32_t stateAfter;
};

HostRun runFrom(const TestFrame& in, int32_t boost, int32_t colourWeighting, int32_t focus,
                uint32_t state) {
    // The output uses the input's pitch, so a pixel's byte offset is the same in both buffers.
    TestFrame out(in.w(), in.h(), in.pitch());
    MemoryBitmap src(const_cast<uint8_t*>(in.data()), in.w(), in.h(), static_cast<int32_t>(in.pitch()));
    MemoryBitmap dst(out.data(), in.w(), in.h(), static_cast<int32_t>(in.pitch()));
    InstanceData mfd{};
    mfd.boost = boost;
    mfd.colourWeighting = colourWeighting;
    mfd.focus = focus;
    FilterActivation fa{};
    fa.filter_data = &mfd;
    fa.src = &src;
    fa.dst = &dst;
    NoiseSource& noise = NoiseSource::forThisThread();
    noise.setState(state);
    EXPECT_EQ(runProc(&fa, nullptr), 0);
    return HostRun{out.bytes(), noise.state()};
}

// 64-bit FNV-1a over every output byte, padding included.
uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3ull;
    return hash;
}

TestFrame naturalFrame(int32_t w, int32_t h, uint32_t seed) {
    TestFrame frame(w, h);
    fillNaturalFrame(frame.data(), w, h, frame.pitch(), seed);
    return frame;
}

}  // namespace

TEST(RunProc, EmptyFrameMakesOnlyTheTablesDraws) {
    // Zero and negative sizes: runProc must still return 0 and make exactly 256 noise draws, but
    // write no byte of the output.
    for (auto [w, h] : {std::pair{0, 10}, std::pair{10, 0}, std::pair{-4, 10}, std::pair{10, -4}}) {
        TestFrame in(4, 4);
        TestFrame out(4, 4);
        const std::vector<uint8_t> before = out.bytes();
        MemoryBitmap src(in.data(), w, h, 16);
        MemoryBitmap dst(out.data(), w, h, 16);
        InstanceData mfd{};
        FilterActivation fa{};
        fa.filter_data = &mfd;
        fa.src = &src;
        fa.dst = &dst;
        NoiseSource::forThisThread().setState(1);
        EXPECT_EQ(runProc(&fa, nullptr), 0);
        EXPECT_EQ(drawsBetween(1u, NoiseSource::forThisThread().state()), 256) << w << "x" << h;
        EXPECT_EQ(out.bytes(), before);
    }
}

// Settings outside 0..300 (only a script line stores them) are read as their
// nearest end: the output is exactly that of the end value.
TEST(RunProc, SettingsOutsideTheRangeActAsTheirNearestEnd) {
    const TestFrame in = naturalFrame(23, 11, 5);
    const int32_t outside[] = {-5, 301, 100000, INT_MIN, INT_MAX};
    for (int setting = 0; setting < 3; ++setting) {
        for (int32_t value : outside) {
            int32_t wild[3] = {150, 150, 150};
            int32_t clamped[3] = {150, 150, 150};
            wild[setting] = value;
            // The nearest end: negatives, INT_MIN among them, become 0; everything above 300
            // becomes 300.
            clamped[setting] = value < 0 ? 0 : 300;
            const HostRun a = runFrom(in, wild[0], wild[1], wild[2], 99u);
            const HostRun b = runFrom(in, clamped[0], clamped[1], clamped[2], 99u);
            EXPECT_EQ(a.output, b.output) << "setting " << setting << " value " << value;
            // Equal states afterwards mean the same number of noise draws as well.
            EXPECT_EQ(a.stateAfter, b.stateAfter);
        }
    }
}

TEST(RunProc, ZeroBoostNeverBrightensAndTurnsBlackToOne) {
    const TestFrame in = naturalFrame(40, 30, 8);
    const HostRun run = runFrom(in, 0, 150, 150, 1u);
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            const uint8_t* s = in.at(x, y);
            // Same offset as in the input, since both frames share the pitch.
            const uint8_t* d = run.output.data() + (in.at(x, y) - in.data());
            if (s[0] == 0 && s[1] == 0 && s[2] == 0) {
                EXPECT_TRUE(d[0] == 1 && d[1] == 1 && d[2] == 1) << x << "," << y;
            } else if (s[0] + s[1] + s[2] >= 9) {
                // Bright enough for a brightness index above 0: no channel grows.
                for (int c = 0; c < 3; ++c) EXPECT_LE(d[c], s[c]) << x << "," << y << " channel " << c;
            }
            // The fourth byte of every output pixel is written as 0.
            EXPECT_EQ(d[3], 0);
        }
}

// Golden outputs: whole-frame hashes from fixed noise states. Any change to
// the arithmetic, the order of draws or the fast paths shows here.
TEST(RunProc, GoldenOutputs) {
    const struct {
        int32_t w, h, boost, colourWeighting, focus;
        uint32_t state;
        uint64_t hash;
        uint32_t stateAfter;
    } cases[] = {
#include "GoldenOutputs.inc"
    };
    for (const auto& c : cases) {
        // The seed depends on the size; 23x11 gives 23 * 31 + 11 = 724.
        const TestFrame in = naturalFrame(c.w, c.h, c.w * 31 + c.h);
        const HostRun run = runFrom(in, c.boost, c.colourWeighting, c.focus, c.state);
        char actual[160];
        // The actual values are formatted in the same shape as a case entry, so a mismatch prints
        // a complete line.
        std::snprintf(actual, sizeof actual, "{%d, %d, %d, %d, %d, 0x%Xu, 0x%016llXull, 0x%08Xu},", c.w, c.h,
                      c.boost, c.colourWeighting, c.focus, c.state,
                      static_cast<unsigned long long>(fnv1a(run.output)), run.stateAfter);
        EXPECT_EQ(fnv1a(run.output), c.hash) << "actual: " << actual;
        EXPECT_EQ(run.stateAfter, c.stateAfter) << "actual: " << actual;
    }
}
