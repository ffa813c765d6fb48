// Every remapping kernel this processor supports against the reference:
// whole output frames and the noise state after them, bit for bit.
#include <gtest/gtest.h>

#include <string>

#include "engine/remap/NoiseJump.h"
#include "engine/remap/PixelRemapDispatch.h"
#include "engine/Settings.h"
#include "engine/ToneTable.h"
#include "hostkit/SyntheticFrames.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(NoiseJump, ReproducesSingleDraws) {
    for (uint32_t start : {1u, 0u, 0xFFFFFFFFu, 0x12345678u}) {
        NoiseSource single(start);
        for (unsigned k = 0; k <= 60; ++k) {
            ASSERT_EQ(noiseJump(k).apply(start), single.state()) << "k " << k << " from " << start;
            single.draw();
        }
    }
}

void fill(TestFrame& frame, FrameContent content, uint32_t seed) {
    fillFrame(content, frame.data(), frame.w(), frame.h(), frame.pitch(), seed);
}

// The tone table and weights of settings (boost, colourWeighting) for levels
// typical of a frame, drawn as runProc draws them.
struct Table {
    int32_t entries[256];
    float lumaWeight, grayWeight;
};

Table tableFor(int32_t boost, int32_t colourWeighting, NoiseSource& noise) {
    Table t{};
    const LevelStats frame{12, 90, 230}, centre{20, 110, 240};
    const FrameLevels levels = mixLevels(boost, colourWeighting, 150, frame, centre, frame, centre);
    buildToneTable(levels, t.entries, noise);
    t.lumaWeight = levels.lumaWeight;
    t.grayWeight = levels.grayWeight;
    return t;
}

class RemapPaths : public ::testing::Test {
protected:
    // Runs the reference and every supported kernel on `in` (separately and
    // in place) from `state`, and compares all outputs and final states.
    void expectAllPathsAgree(const TestFrame& in, const Table& t, uint32_t state, const std::string& what) {
        TestFrame expected(in.w(), in.h(), in.pitch());
        NoiseSource referenceNoise(state);
        remapPixelsReference(in.source(), expected.destination(), t.entries, t.lumaWeight, t.grayWeight,
                             referenceNoise);
        int count = 0;
        const RemapPath* paths = remapPaths(count);
        for (int i = 0; i < count; ++i) {
            if (!paths[i].runs) continue;
            TestFrame out(in.w(), in.h(), in.pitch());
            NoiseSource noise(state);
            remapPixelsWith(paths[i].kernel, in.source(), out.destination(), t.entries, t.lumaWeight,
                            t.grayWeight, noise);
            ASSERT_EQ(out.bytes(), expected.bytes()) << paths[i].name << " " << what;
            ASSERT_EQ(noise.state(), referenceNoise.state()) << paths[i].name << " " << what;

            TestFrame inPlace = in;
            NoiseSource again(state);
            remapPixelsWith(paths[i].kernel, inPlace.source(), inPlace.destination(), t.entries, t.lumaWeight,
                            t.grayWeight, again);
            // Outside the pixels (pitch padding), in place keeps the source's bytes.
            for (int32_t y = 0; y < in.h(); ++y)
                ASSERT_EQ(0, std::memcmp(inPlace.at(0, y), expected.at(0, y), 4 * static_cast<size_t>(in.w())))
                    << paths[i].name << " in place " << what << " row " << y;
            ASSERT_EQ(again.state(), referenceNoise.state()) << paths[i].name << " in place " << what;
        }
    }
};

TEST_F(RemapPaths, EveryPathIsAvailableOrSaysWhyNot) {
    int count = 0;
    const RemapPath* paths = remapPaths(count);
    ASSERT_TRUE(paths[0].runs) << "the SSE2 kernel must run everywhere";
    EXPECT_TRUE(chosenRemapPath().preferred);
    for (int i = 0; i < count; ++i) {
        EXPECT_TRUE(paths[i].runs || !paths[i].preferred) << paths[i].name << " preferred where it cannot run";
        if (paths[i].preferred) {
            EXPECT_GE(&chosenRemapPath(), &paths[i]) << "a later preferred kernel: " << paths[i].name;
        }
        if (!paths[i].runs) std::printf("note: this processor lacks %s; its kernel is not tested\n", paths[i].name);
    }
}

// The widest kernel worth running: AVX2's single-precision kernel wherever
// AVX2 and FMA run without AVX-512, the gathered one only where gathers are
// quick.
TEST(RemapPathChoice, WidestPreferredKernelForEachProcessor) {
    const struct {
        ProcessorFeatures features;
        const char* kernel;
    } cases[] = {
        {{true, false, false, false, false}, "SSE2"},
        {{true, true, false, false, false}, "AVX2"},
        {{true, true, true, false, false}, "AVX2 single"},
        {{true, true, true, true, false}, "AVX-512 single"},
        {{true, true, true, true, true}, "AVX-512 single, gathered"},
    };
    for (const auto& c : cases) {
        const ProcessorFeatures& f = c.features;
        EXPECT_STREQ(preferredRemapPathFor(f), c.kernel)
            << "sse2 " << f.sse2 << " avx2 " << f.avx2 << " fma " << f.fma << " avx512 " << f.avx512
            << " quick gathers " << f.quickGathers;
    }
}

TEST_F(RemapPaths, MatchTheReferenceOnEveryContentWidthAndSetting) {
    const int32_t widths[] = {1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 33, 64};
    const FrameContent contents[] = {FrameContent::random,    FrameContent::dark,    FrameContent::black,
                                     FrameContent::saturated, FrameContent::natural, FrameContent::nearBlack};
    const int32_t settings[][2] = {{0, 150}, {300, 150}, {150, 0}, {300, 300}, {75, 299}, {220, 100}};
    uint32_t state = 1;
    int run = 0;
    for (const auto& s : settings) {
        for (FrameContent content : contents) {
            for (int32_t w : widths) {
                ++run;
                // Pitches: tight, and some larger ones that are not multiples of 16.
                const ptrdiff_t pitch = 4 * w + (run % 3 == 0 ? 0 : run % 3 == 1 ? 4 : 28);
                TestFrame in(w, 5, pitch);
                fill(in, content, static_cast<uint32_t>(run));
                NoiseSource tableNoise(state);
                const Table t = tableFor(s[0], s[1], tableNoise);
                state = tableNoise.state() * 69069u + static_cast<uint32_t>(run);
                expectAllPathsAgree(in, t, state,
                                    std::string(contentName(content)) + " w " + std::to_string(w) + " boost " +
                                        std::to_string(s[0]) + " colourWeighting " + std::to_string(s[1]));
                if (HasFatalFailure()) return;
            }
        }
    }
}

TEST_F(RemapPaths, MatchTheReferenceWithExtremeTablesAndWeights) {
    // Entries negative, huge and at the ends of int32; weights that push the
    // index far outside 0..255 or make it NaN.
    const struct {
        int32_t entry0, low, high;
        float lumaWeight, grayWeight;
    } cases[] = {
        {0, -7, 300, 0.5f, 0.5f},
        // Products far outside 0..255 on both sides, in float lanes (entry 0
        // is 0, weights within 0..1).
        {0, -1500, -1500, 0.5f, 0.5f},
        {0, -3000, 2000, 0.25f, 0.75f},
        {0, -100000, 70000, 1.0f, 0.0f},
        {INT32_MAX, INT32_MIN, INT32_MAX, 0.5f, 0.5f},
        {-5, 1 << 30, -(1 << 30), 0.666666627f, 0.333333343f},
        {1000, 3, 2, 100.0f, -99.0f},
        {77, 100, 200, -5.0f, 6.0f},
        {0, 50, 60, 3e38f, 3e38f},
        {0, 50, 60, __builtin_inff(), 0.0f},
        {0, 50, 60, __builtin_nanf(""), 0.5f},
    };
    uint32_t state = 0xC0FFEEu;
    for (const auto& c : cases) {
        Table t{};
        t.entries[0] = c.entry0;
        for (int i = 1; i < 256; ++i) t.entries[i] = i % 2 ? c.low : c.high;
        t.lumaWeight = c.lumaWeight;
        t.grayWeight = c.grayWeight;
        for (FrameContent content : {FrameContent::random, FrameContent::dark, FrameContent::nearBlack}) {
            TestFrame in(37, 4, 4 * 37 + 8);
            fill(in, content, state);
            state = state * 1664525u + 1013904223u;
            expectAllPathsAgree(in, t, state, std::string(contentName(content)) + " entry0 " + std::to_string(c.entry0));
            if (HasFatalFailure()) return;
        }
    }
}

// Roundings that differ only in the last bits (a channel left in double,
// another order of additions) change an output byte once in some hundred
// thousand pixels: large frames of every level find them.
TEST_F(RemapPaths, MatchTheReferenceOnLargeRandomFrames) {
    uint32_t state = 99;
    for (const auto& s : {std::pair{150, 150}, std::pair{300, 40}}) {
        TestFrame in(1024, 384, 1024 * 4 + 20);
        fillRandom(in, state);
        NoiseSource tableNoise(state);
        const Table t = tableFor(s.first, s.second, tableNoise);
        expectAllPathsAgree(in, t, tableNoise.state(),
                            "random 1024x384, boost " + std::to_string(s.first) + " colourWeighting " +
                                std::to_string(s.second));
        if (HasFatalFailure()) return;
        state = tableNoise.state();
    }
}

// Among millions of values a few lie so near an integer that the float
// value and the double one truncate differently, though neither is on the
// integer: only a margin as wide as the float error finds them. Frames of
// this size and settings hold several such values each.
TEST_F(RemapPaths, MatchTheReferenceWhereFloatErrorsReachATruncation) {
    uint32_t state = 7;
    const int32_t settings[][2] = {{300, 0},  {200, 53}, {150, 106}, {100, 159}, {37, 212}, {299, 265},
                                   {300, 17}, {200, 70}, {150, 123}, {100, 176}, {37, 229}, {299, 282}};
    int frame = 0;
    for (const auto& s : settings) {
        TestFrame in(1920, 270, 1920 * 4);
        fill(in, frame++ % 2 ? FrameContent::natural : FrameContent::random, state);
        NoiseSource tableNoise(state);
        const Table t = tableFor(s[0], s[1], tableNoise);
        expectAllPathsAgree(in, t, tableNoise.state(),
                            "1920x270, boost " + std::to_string(s[0]) + " colourWeighting " + std::to_string(s[1]));
        if (HasFatalFailure()) return;
        state = tableNoise.state() * 3 + 1;
    }
}

// Gains of whole numbers and simple fractions put products exactly on, or a
// last bit beside, an integer (a dithered x.5 doubled, a channel kept by gain
// 1), and the weights of the ends and the middle put the index sum on whole
// and half numbers: where a single-precision path must notice that its value
// is too near a truncation to be trusted.
TEST_F(RemapPaths, MatchTheReferenceWhereValuesSitOnTruncationBoundaries) {
    const struct {
        int numerator, denominator, offset;  // entry i = (i x numerator) / denominator + offset
        float lumaWeight, grayWeight;
    } cases[] = {
        {1, 1, 0, 0.5f, 0.5f},   {2, 1, 0, 0.5f, 0.5f},   {3, 1, 0, 1.0f, 0.0f}, {1, 2, 0, 0.0f, 1.0f},
        {1, 1, -1, 0.5f, 0.5f},  {4, 1, 0, 0.25f, 0.75f}, {3, 2, 1, 0.5f, 0.5f}, {1, 1, 0, 0.333333343f, 0.666666627f},
    };
    uint32_t state = 0xBADC0DEu;
    for (const auto& c : cases) {
        Table t{};
        for (int i = 0; i < 256; ++i) t.entries[i] = i == 0 ? 0 : i * c.numerator / c.denominator + c.offset;
        t.lumaWeight = c.lumaWeight;
        t.grayWeight = c.grayWeight;
        TestFrame in(512, 128, 512 * 4);
        fillRandom(in, state);
        state = state * 1664525u + 1013904223u;
        expectAllPathsAgree(in, t, state,
                            "entries i x " + std::to_string(c.numerator) + " / " + std::to_string(c.denominator) +
                                " + " + std::to_string(c.offset) + ", weights " + std::to_string(c.lumaWeight) +
                                " " + std::to_string(c.grayWeight));
        if (HasFatalFailure()) return;
    }
}

TEST_F(RemapPaths, MatchTheReferenceOnAFullSizeDarkFrame) {
    TestFrame in(720, 40);
    fillDarkFrame(in.data(), in.w(), in.h(), in.pitch(), 3);
    NoiseSource tableNoise(12345u);
    const Table t = tableFor(300, 150, tableNoise);
    expectAllPathsAgree(in, t, tableNoise.state(), "dark 720x40");
}

}  // namespace
