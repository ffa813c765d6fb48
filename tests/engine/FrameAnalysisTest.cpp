#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "engine/FrameAnalysis.h"
#include "host/InstanceData.h"
#include "tests/support/TestSupport.h"

namespace {

InstanceData recordWith(int32_t boost, int32_t colourWeighting, int32_t focus) {
    InstanceData record;
    std::memset(&record, 0x5A, sizeof record);  // whatever the tables held before must not matter
    record.preview = nullptr;
    record.boost = boost;
    record.colourWeighting = colourWeighting;
    record.focus = focus;
    return record;
}

}  // namespace

struct CentreCase {
    int32_t w, h;
    CentreRect expected;
};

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
            auto* self = const_cast<Recorder*>(static_cast<const Recorder*>(context));
            self->passes.push_back({x, y, dx, dy, type, zeroed});
            table[100] = 1;
        }
    } recorder;
    InstanceData record = recordWith(0, 150, 150);
    const SourceFrame src{nullptr, 720, 576, 2880, &Recorder::histogram, &recorder};
    analyseFrame(record, src);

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
    EXPECT_EQ(levels.shadowLevel, 1.00392163f);
    EXPECT_EQ(levels.midLevel, 0.5f);
    EXPECT_EQ(levels.highlightLevel, 1.0f);
    EXPECT_EQ(levels.grayWeight, 0.5f);
    EXPECT_EQ(levels.lumaWeight, 0.5f);

    InstanceData boosted = recordWith(300, 150, 150);
    levels = analyseFrame(boosted, frame.source());
    EXPECT_EQ(levels.midLevel, 1.00392163f);
}

TEST(AnalyseFrame, OnePixelWideFrameHasAnEmptyCentreThatStillEntersTheMix) {
    TestFrame frame(1, 10);
    frame.fill({100, 100, 100});  // level 100 in both measures
    InstanceData record = recordWith(300, 150, 150);
    const FrameLevels levels = analyseFrame(record, frame.source());
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(record.lumaCentre[i], 0) << i;
        ASSERT_EQ(record.grayCentre[i], 0) << i;
    }
    EXPECT_EQ(bitsOf(levels.shadowLevel), bitsOf(0.698039293f));
    EXPECT_EQ(bitsOf(levels.midLevel), bitsOf(0.700000048f));
    EXPECT_EQ(levels.highlightLevel, 1.0f);
}

// The centre of 2 x 2 is the image's top-left pixel alone, which in the
// bottom-up frame lies in the second row in memory. Gray counts each pixel
// three times, once per channel.
TEST(AnalyseFrame, TwoByTwoFrameCentreHoldsOnlyTheTopLeftPixel) {
    TestFrame frame(2, 2);
    frame.setImage(0, 0, {10, 10, 10});
    frame.setImage(1, 0, {20, 20, 20});
    frame.setImage(0, 1, {30, 30, 30});
    frame.setImage(1, 1, {40, 40, 40});
    ASSERT_EQ(frame.get(0, 1), (Rgb{10, 10, 10}));
    InstanceData record = recordWith(0, 150, 150);
    analyseFrame(record, frame.source());
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(record.lumaCentre[i], i == 10 ? 1 : 0) << i;
        EXPECT_EQ(record.grayCentre[i], i == 10 ? 3 : 0) << i;
        EXPECT_EQ(record.lumaFrame[i], (i == 10 || i == 20 || i == 30 || i == 40) ? 1 : 0) << i;
    }
}

namespace {

// A 12 x 9 frame in three bands of image rows, from the top: dark, middle,
// bright. Its centre rectangle (x 4, y 3, 8 x 6) is counted from the image's
// top, so it holds the middle and bright bands; counted from the first row
// in memory it would hold the dark and middle ones.
//   dark   (20, 30, 10):    luma (1080 + 5490 + 190) >> 8 = 6760 >> 8 = 26
//   middle (90, 110, 130):  (4860 + 20130 + 2470) >> 8 = 27460 >> 8 = 107
//   bright (220, 200, 180): (11880 + 36600 + 3420) >> 8 = 51900 >> 8 = 202
const Rgb bandColours[3] = {{20, 30, 10}, {90, 110, 130}, {220, 200, 180}};

TestFrame bandedFrame() {
    TestFrame frame(12, 9);
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 12; ++x) frame.setImage(x, y, bandColours[y / 3]);
    return frame;
}

std::vector<int32_t> tableOf(std::initializer_list<std::pair<int, int32_t>> counts) {
    std::vector<int32_t> table(256, 0);
    for (const auto& c : counts) table[static_cast<size_t>(c.first)] = c.second;
    return table;
}

std::vector<int32_t> tableOf(const int32_t* entries) { return std::vector<int32_t>(entries, entries + 256); }

// The frame's rows read as if memory began with the image's top row.
void countedFromTheFirstRowInMemory(const void* context, int32_t x, int32_t y, int32_t dx, int32_t dy,
                                    int32_t* table, int type) {
    const TestFrame& f = *static_cast<const TestFrame*>(context);
    countHostHistogram(f.data() + (f.h() - 1) * f.pitch(), f.w(), f.h(), -f.pitch(), x, y, dx, dy, table, type);
}

void expectStats(const LevelStats& actual, const LevelStats& expected, const char* what) {
    EXPECT_EQ(actual.lowLevel, expected.lowLevel) << what;
    EXPECT_EQ(actual.medianLevel, expected.medianLevel) << what;
    EXPECT_EQ(actual.topLevel, expected.topLevel) << what;
}

}  // namespace

TEST(AnalyseFrame, CentreIsTheBandCountedFromTheImagesTop) {
    const TestFrame frame = bandedFrame();
    ASSERT_EQ(frame.get(0, 0), bandColours[2]);  // memory starts with the bright band
    const CentreRect centre = centreRectangle(12, 9);
    ASSERT_TRUE(centre.x == 4 && centre.y == 3 && centre.dx == 8 && centre.dy == 6);

    // 8 columns of the middle and bright bands, 24 pixels each.
    const std::vector<int32_t> lumaCentre = tableOf({{107, 24}, {202, 24}});
    const std::vector<int32_t> grayCentre =
        tableOf({{90, 24}, {110, 24}, {130, 24}, {180, 24}, {200, 24}, {220, 24}});
    const std::vector<int32_t> lumaFrame = tableOf({{26, 36}, {107, 36}, {202, 36}});

    InstanceData record = recordWith(300, 150, 300);
    const FrameLevels levels = analyseFrame(record, frame.source());
    EXPECT_EQ(tableOf(record.lumaCentre), lumaCentre);
    EXPECT_EQ(tableOf(record.grayCentre), grayCentre);
    EXPECT_EQ(tableOf(record.lumaFrame), lumaFrame);
    // 48 counts, half 24, all of the first 24 at 107; the last at 202.
    expectStats(measureLevels(lumaCentre.data()), LevelStats{107, 108, 203}, "luma centre");
    // 144 counts, half 72: 90, 110 and 130 hold the first 72.
    expectStats(measureLevels(grayCentre.data()), LevelStats{90, 131, 221}, "gray centre");

    // The stand-in host's bitmap counts the same rectangle for the module.
    StandInHost host;
    ASSERT_TRUE(loadModuleIntoHost(host));
    const std::unique_ptr<FilterInstance> instance = filterInstanceWith(host, 300, 150, 300);
    ASSERT_TRUE(instance);
    TestFrame source = frame, out(12, 9);
    HostBitmap src = source.bitmap(), dst = out.bitmap();
    ASSERT_EQ(instance->run(src, dst), 0);
    EXPECT_EQ(tableOf(instance->record()->lumaCentre), lumaCentre);
    EXPECT_EQ(tableOf(instance->record()->grayCentre), grayCentre);

    // Counted from the first row in memory, the centre would be the dark and
    // middle bands, and with the centre alone in the mix every level moves.
    InstanceData wrong = recordWith(300, 150, 300);
    const SourceFrame topDown{frame.data(), 12, 9, frame.pitch(), &countedFromTheFirstRowInMemory, &frame};
    const FrameLevels wrongLevels = analyseFrame(wrong, topDown);
    EXPECT_EQ(tableOf(wrong.lumaCentre), tableOf({{26, 24}, {107, 24}}));
    EXPECT_EQ(tableOf(wrong.lumaFrame), lumaFrame);
    EXPECT_NE(levels.shadowLevel, wrongLevels.shadowLevel);
    EXPECT_NE(levels.midLevel, wrongLevels.midLevel);
    EXPECT_NE(levels.highlightLevel, wrongLevels.highlightLevel);
}
