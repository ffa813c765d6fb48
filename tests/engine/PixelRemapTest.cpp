/*
 * Tests remapPixels, which maps each source pixel through a 256-entry tone table and writes the
 * result to a destination frame. It uses a luma weight, a gray weight and draws from a
 * NoiseSource. The remapFrom helper runs it into a fresh frame of the same size and pitch from a
 * given noise state and reports how many draws it took. This lets each test check output bytes and
 * draw counts together. The cases cover a worked example after buildToneTable, the darkest pixels,
 * the fourth byte, negative entries, in-place runs, empty frames, the ends of the weights and
 * weights beyond 0..1.
 */
#include <gtest/gtest.h>

#include "engine/remap/PixelRemap.h"
#include "engine/ToneTable.h"
#include "tests/support/TestSupport.h"

namespace {

struct Remapped {
    TestFrame out;
    long draws;
};

Remapped remapFrom(const TestFrame& in, const int32_t table[256], uint32_t state, float lumaWeight = 0.5f,
                   float grayWeight = 0.5f) {
    Remapped r{TestFrame(in.w(), in.h(), in.pitch()), 0};
    NoiseSource noise(state);
    remapPixels(in.source(), r.out.destination(), table, lumaWeight, grayWeight, noise);
    // The count starts from the state the local NoiseSource began at, so it does not depend on any
    // thread's own noise state.
    r.draws = drawsBetween(state, noise.state());
    return r;
}

void identityTable(int32_t table[256]) {
    for (int i = 0; i < 256; ++i) table[i] = i;
}

}  // namespace

TEST(PixelRemap, WorkedExampleContinuesTheToneTable) {
    onFreshThread([] {
        NoiseSource& noise = NoiseSource::forThisThread();
        int32_t table[256];
        buildToneTable(FrameLevels{0.0625f, 0.375f, 0.875f, 0.5f, 0.5f}, table, noise);
        TestFrame in(4, 1);
        in.set(0, 0, {120, 80, 40});
        in.set(1, 0, {0, 0, 0});
        in.set(2, 0, {50, 100, 200});
        in.set(3, 0, {255, 255, 255});
        TestFrame out(4, 1);
        remapPixels(in.source(), out.destination(), table, 0.5f, 0.5f, noise);
        EXPECT_EQ(out.get(0, 0), (Rgb{158, 104, 52}));
        EXPECT_EQ(out.get(1, 0), (Rgb{1, 1, 1}));
        EXPECT_EQ(out.get(2, 0), (Rgb{65, 129, 255}));  // blue's 259 limited to 255
        EXPECT_EQ(out.get(3, 0), (Rgb{255, 255, 255}));
        for (int x = 0; x < 4; ++x) EXPECT_EQ(out.unusedByte(x, 0), 0);
        // The total of 271 counts every draw since the thread's fresh state 1. It includes the
        // draws of buildToneTable as well as those of the four pixels.
        EXPECT_EQ(drawsBetween(1u, noise.state()), 271);
    });
}

TEST(PixelRemap, DarkestPixelsBecomeOneAndCostSixDraws) {
    int32_t table[256];
    identityTable(table);
    // With entry 0 at 0, each of the three dark pixels still comes out as {1, 1, 1}, and its byte
    // 3 is cleared despite the 0xFF given.
    table[0] = 0;
    for (Rgb dark : {Rgb{0, 0, 0}, Rgb{1, 0, 0}, Rgb{0, 0, 1}}) {
        TestFrame in(1, 1);
        in.set(0, 0, dark, 0xFF);
        const Remapped r = remapFrom(in, table, 31337u);
        EXPECT_EQ(r.out.get(0, 0), (Rgb{1, 1, 1}));
        EXPECT_EQ(r.out.unusedByte(0, 0), 0);
        EXPECT_EQ(r.draws, 6);
    }
}

TEST(PixelRemap, ByteThreeIsAlwaysWrittenZero) {
    TestFrame in(7, 5);
    fillRandom(in, 5);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 7; ++x) in.at(x, y)[3] = 0xFF;
    int32_t table[256];
    identityTable(table);
    const Remapped r = remapFrom(in, table, 9u);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 7; ++x) EXPECT_EQ(r.out.unusedByte(x, y), 0);
}

TEST(PixelRemap, NegativeEntryZeroesEveryPositiveChannel) {
    int32_t table[256];
    // Every entry except the first is -7. None of these pixels is black, so each of their channels
    // comes out 0, even from white.
    for (int i = 0; i < 256; ++i) table[i] = i == 0 ? 0 : -7;
    TestFrame in(3, 1);
    in.set(0, 0, {120, 80, 40});
    in.set(1, 0, {255, 255, 255});
    in.set(2, 0, {5, 200, 90});
    const Remapped r = remapFrom(in, table, 77u);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(r.out.get(x, 0), (Rgb{0, 0, 0})) << x;
}

TEST(PixelRemap, InPlaceEqualsASeparateDestination) {
    onFreshThread([] {
        int32_t table[256];
        NoiseSource noise(1);
        buildToneTable(FrameLevels{0.1f, 0.4f, 0.9f, 0.5f, 0.5f}, table, noise);
        // A pitch of 33 * 4 + 12 leaves 12 padding bytes per row, and only the pixels are
        // compared.
        TestFrame in(33, 17, 33 * 4 + 12);
        fillRandom(in, 17);
        const uint32_t state = noise.state();
        const Remapped separate = remapFrom(in, table, state);

        // A copy of the input remapped onto itself from the same state must give the same pixels
        // and take the same number of draws.
        TestFrame inPlace = in;
        NoiseSource again(state);
        remapPixels(inPlace.source(), inPlace.destination(), table, 0.5f, 0.5f, again);
        for (int32_t y = 0; y < 17; ++y)
            for (int32_t x = 0; x < 33; ++x) {
                ASSERT_EQ(inPlace.get(x, y), separate.out.get(x, y)) << x << "," << y;
                ASSERT_EQ(inPlace.unusedByte(x, y), 0);
            }
        EXPECT_EQ(drawsBetween(state, again.state()), separate.draws);
    });
}

TEST(PixelRemap, EmptyFramesWriteNothingAndDrawNothing) {
    int32_t table[256];
    identityTable(table);
    // Each pair has a zero or negative width or height. The source points at the output's own
    // bytes with a pitch of 16, so any write would show up in the byte comparison.
    for (auto [w, h] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-3, 4}, std::pair{4, -3}}) {
        TestFrame out(4, 4);
        const std::vector<uint8_t> before = out.bytes();
        NoiseSource noise(5);
        const SourceFrame src{out.data(), w, h, 16, nullptr, nullptr};
        remapPixels(src, out.destination(), table, 0.5f, 0.5f, noise);
        EXPECT_EQ(noise.state(), 5u);
        EXPECT_EQ(out.bytes(), before);
    }
}

TEST(PixelRemap, ColourWeightingEndsMeasureWhiteAsLumaOrGray) {
    // Only the entries that white may land on have a gain; everything else
    // maps to black, so the output tells which index a white pixel took.
    const struct {
        float lumaWeight, grayWeight;
        int first, last;
    } cases[] = {{1.0f, 0.0f, 251, 252}, {0.0f, 1.0f, 254, 255}};
    for (const auto& c : cases) {
        int32_t table[256] = {};
        // Entries outside first..last stay 0. Entry 251 gets 2510, far above 255, so a white pixel
        // comes out white only if its index fell within the range.
        for (int i = c.first; i <= c.last; ++i) table[i] = 10 * i;
        TestFrame in(64, 4);
        in.fill({255, 255, 255});
        const Remapped r = remapFrom(in, table, 123u, c.lumaWeight, c.grayWeight);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 64; ++x) ASSERT_EQ(r.out.get(x, y), (Rgb{255, 255, 255}));
    }
}

TEST(PixelRemap, WeightsOutsideTheUnitRangeNeverReadPastTheTable) {
    // A table of exactly 256 entries on the heap: the sanitizer build catches
    // any read outside it.
    std::vector<int32_t> table(256);
    for (int i = 0; i < 256; ++i) table[i] = i;
    TestFrame in(16, 2);
    fillRandom(in, 3);
    in.set(0, 0, {255, 255, 255});
    // These are huge, negative and opposite-signed weights. With 32 pixels, each run is expected
    // to take at least three draws per pixel.
    for (auto [luma, gray] : {std::pair{100.0f, -99.0f}, std::pair{-5.0f, 6.0f}, std::pair{3e38f, 3e38f}}) {
        const Remapped r = remapFrom(in, table.data(), 1u, luma, gray);
        EXPECT_GE(r.draws, 3 * 32);
    }
}
