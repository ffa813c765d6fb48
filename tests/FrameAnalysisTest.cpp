/*
 * Tests the frame analysis: the centre rectangle rule, the four histogram passes analyseFrame
 * makes through the frame's callback, and the levels it returns for edge-case frames. recordWith
 * fills an InstanceData with a byte pattern before setting the three settings. The recorder test
 * swaps in its own histogram callback. That lets it see each pass's rectangle and type, and
 * whether its table arrived zeroed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/FrameAnalysis.h"
#include "host/InstanceData.h"
#include "TestSupport.h"

namespace {

InstanceData recordWith(int32_t boost, int32_t colourWeighting, int32_t focus) {
    InstanceData mfd;
    std::memset(&mfd, 0x5A, sizeof mfd);  // whatever the tables held before must not matter
    // The pattern fill would leave this pointer as pattern bytes, so it is cleared explicitly.
    mfd.preview = nullptr;
    mfd.boost = boost;
    mfd.colourWeighting = colourWeighting;
    mfd.focus = focus;
    return mfd;
}

}  // namespace

struct CentreCase {
    int32_t w, h;
    CentreRect expected;
};

// Each case shows the span taken as two thirds of the full size, not twice the one-third offset.
// For 320 the offset is 320/3 = 106 but the span is 640/3 = 213, not 212. For a size of 1 the span
// is 2/3 = 0, an empty centre; for 11 it is 3 + 7 = 10, still inside the frame.
TEST(CentreRectangle, StartsAThirdInAndSpansTwoThirdsDoublingFirst) {
    const CentreCase cases[] = {
        {720, 576, {240, 192, 480, 384}},
        {320, 240, {106, 80, 213, 160}},
        {11, 11, {3, 3, 7, 7}},
        {2, 2, {0, 0, 1, 1}},
        {1, 10, {0, 3, 0, 6}},
        {10, 1, {3, 0, 6, 0}},
    };
    for (const CentreCase& c : cases) {
        const CentreRect r = centreRectangle(c.w, c.h);
        EXPECT_EQ(r.x, c.expected.x) << c.w << "x" << c.h;
        EXPECT_EQ(r.y, c.expected.y) << c.w << "x" << c.h;
        EXPECT_EQ(r.dx, c.expected.dx) << c.w << "x" << c.h;
        EXPECT_EQ(r.dy, c.expected.dy) << c.w << "x" << c.h;
        EXPECT_LE(r.x + r.dx, c.w);
        EXPECT_LE(r.y + r.dy, c.h);
    }
}

// The expected order is the whole frame then the centre for type 0, then the same two for type 1.
TEST(AnalyseFrame, MakesFourPassesInOrderEachOnAZeroedTable) {
    struct Pass {
        int32_t x, y, dx, dy;
        int type;
        bool zeroed;
    };
    struct Recorder {
        std::vector<Pass> passes;
        static void histogram(const void* context, int32_t x, int32_t y, int32_t dx, int32_t dy,
                              int32_t* table, int type) {
            bool zeroed = true;
            for (int i = 0; i < 256; ++i) zeroed = zeroed && table[i] == 0;
            // The callback receives only the const context pointer, so it casts back to the
            // recorder to append the pass.
            auto* self = const_cast<Recorder*>(static_cast<const Recorder*>(context));
            self->passes.push_back({x, y, dx, dy, type, zeroed});
            // Marks the table after recording, so a table reused without clearing would make the
            // next pass report zeroed as false.
            table[100] = 1;
        }
    } recorder;
    InstanceData mfd = recordWith(0, 150, 150);
    // The data pointer is null because the recording callback never reads pixels; the pitch is 720
    // pixels of 4 bytes.
    const SourceFrame src{nullptr, 720, 576, 2880, &Recorder::histogram, &recorder};
    analyseFrame(mfd, src);

    ASSERT_EQ(recorder.passes.size(), 4u);
    const Pass expected[4] = {{0, 0, 720, 576, 0, true},
                              {240, 192, 480, 384, 0, true},
                              {0, 0, 720, 576, 1, true},
                              {240, 192, 480, 384, 1, true}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(recorder.passes[i].x, expected[i].x) << i;
        EXPECT_EQ(recorder.passes[i].y, expected[i].y) << i;
        EXPECT_EQ(recorder.passes[i].dx, expected[i].dx) << i;
        EXPECT_EQ(recorder.passes[i].dy, expected[i].dy) << i;
        EXPECT_EQ(recorder.passes[i].type, expected[i].type) << i;
        EXPECT_TRUE(recorder.passes[i].zeroed) << i;
    }
}

TEST(AnalyseFrame, AllBlackFrameSitsAtTheTopOfTheScale) {
    TestFrame frame(16, 9);
    frame.fill({0, 0, 0});
    InstanceData defaults = recordWith(0, 150, 150);
    FrameLevels levels = analyseFrame(defaults, frame.source());
    // Exact float equality, so any change in rounding of the levels fails here.
    EXPECT_EQ(levels.shadowLevel, 1.00392163f);
    EXPECT_EQ(levels.midLevel, 0.5f);
    EXPECT_EQ(levels.highlightLevel, 1.0f);
    EXPECT_EQ(levels.grayWeight, 0.5f);
    EXPECT_EQ(levels.lumaWeight, 0.5f);

    InstanceData boosted = recordWith(300, 150, 150);
    levels = analyseFrame(boosted, frame.source());
    // With boost 300 the mid level moves to the same value the shadow level takes at default
    // boost.
    EXPECT_EQ(levels.midLevel, 1.00392163f);
}

// A 1x10 frame has a centre of width 0, so the centre tables stay empty. The levels must still
// come out as fixed values.
TEST(AnalyseFrame, OnePixelWideFrameHasAnEmptyCentreThatStillEntersTheMix) {
    TestFrame frame(1, 10);
    frame.fill({100, 100, 100});  // level 100 in both measures
    InstanceData mfd = recordWith(300, 150, 150);
    const FrameLevels levels = analyseFrame(mfd, frame.source());
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(mfd.lumaCentre[i], 0) << i;
        ASSERT_EQ(mfd.grayCentre[i], 0) << i;
    }
    // Compared by bit pattern, so a NaN or a sign difference would also fail.
    EXPECT_EQ(bitsOf(levels.shadowLevel), bitsOf(0.698039293f));
    EXPECT_EQ(bitsOf(levels.midLevel), bitsOf(0.700000048f));
    EXPECT_EQ(levels.highlightLevel, 1.0f);
}

// The centre of a 2x2 frame is {0, 0, 1, 1}: only pixel (0, 0), level 10, falls in it. The pixels
// are gray, so the luma and gray levels agree.
TEST(AnalyseFrame, TwoByTwoFrameCentreHoldsOnlyTheFirstPixel) {
    TestFrame frame(2, 2);
    frame.set(0, 0, {10, 10, 10});
    frame.set(1, 0, {20, 20, 20});
    frame.set(0, 1, {30, 30, 30});
    frame.set(1, 1, {40, 40, 40});
    InstanceData mfd = recordWith(0, 150, 150);
    analyseFrame(mfd, frame.source());
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(mfd.lumaCentre[i], i == 10 ? 1 : 0) << i;
        EXPECT_EQ(mfd.grayCentre[i], i == 10 ? 1 : 0) << i;
        EXPECT_EQ(mfd.lumaFrame[i], (i == 10 || i == 20 || i == 30 || i == 40) ? 1 : 0) << i;
    }
}
