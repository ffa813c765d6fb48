// runProc as the host calls it: the module loaded into the stand-in of the
// real host, each instance's settings replayed from a script line, and the
// frames the host's bitmaps (bottom-up, counted by the host's Histogram).
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/FrameAnalysis.h"
#include "engine/LevelEngine.h"
#include "host/InstanceData.h"
#include "hostkit/SyntheticFrames.h"
#include "tests/support/TestSupport.h"

namespace {

// One call of runProc as the host makes it, from a given noise state.
struct HostRun {
    std::vector<uint8_t> output;
    uint32_t stateAfter;
};

class RunProc : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(loadModuleIntoHost(host)); }

    // The frame through a new instance with these settings. The source
    // must come out of the run as it went in.
    HostRun runFrom(const TestFrame& in, int32_t boost, int32_t colourWeighting, int32_t focus,
                    uint32_t state) {
        const std::unique_ptr<FilterInstance> instance = filterInstanceWith(host, boost, colourWeighting, focus);
        if (!instance) return HostRun{};
        TestFrame source = in;
        TestFrame out(in.w(), in.h(), in.pitch());
        HostBitmap src = source.bitmap(), dst = out.bitmap();
        NoiseSource& noise = NoiseSource::forThisThread();
        noise.setState(state);
        EXPECT_EQ(instance->run(src, dst), 0);
        EXPECT_TRUE(source.bytes() == in.bytes()) << "the source was written";
        return HostRun{out.bytes(), noise.state()};
    }

    StandInHost host;
};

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

bool allZero(const int32_t table[256]) {
    for (int level = 0; level < 256; ++level)
        if (table[level] != 0) return false;
    return true;
}

}  // namespace

// A frame of width or height 0 or less has no pixels. The host counts
// nothing, so the record's tables (full of other values before the run) are
// zero; the tone table still makes its 256 draws; nothing is written. The
// bitmaps point either into memory full of pixels, which a count past the
// frame would have counted, or at the very end of their memory, where any
// access at all fails under AddressSanitizer.
TEST_F(RunProc, EmptyFrameCountsNothingAndMakesOnlyTheTablesDraws) {
    const std::pair<int32_t, int32_t> sizes[] = {{0, 10}, {10, 0}, {-4, 10}, {10, -4}, {0, 0}, {-4, -4}};
    for (auto [w, h] : sizes) {
        for (bool atTheEnd : {false, true}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) +
                         (atTheEnd ? ", at the end of memory" : ", among pixels"));
            TestFrame in(4, 4), out(4, 4);
            fillRandom(in, 3);
            fillRandom(out, 4);
            const std::vector<uint8_t> before = out.bytes();
            const std::unique_ptr<uint8_t[]> sourceMemory(new uint8_t[64]), destinationMemory(new uint8_t[64]);
            HostBitmap src(atTheEnd ? sourceMemory.get() + 64 : in.data(), w, h, 16);
            HostBitmap dst(atTheEnd ? destinationMemory.get() + 64 : out.data(), w, h, 16);

            const std::unique_ptr<FilterInstance> instance = filterInstanceWith(host, 300, 150, 150, 0x5A);
            ASSERT_TRUE(instance);
            NoiseSource::forThisThread().setState(1);
            EXPECT_EQ(instance->run(src, dst), 0);
            EXPECT_EQ(drawsBetween(1u, NoiseSource::forThisThread().state()), 256);
            EXPECT_TRUE(out.bytes() == before);
            const InstanceData* record = instance->record();
            ASSERT_NE(record, nullptr);
            EXPECT_TRUE(allZero(record->lumaFrame));
            EXPECT_TRUE(allZero(record->lumaCentre));
            EXPECT_TRUE(allZero(record->grayCentre));  // grayFrame now holds the tone table
        }
    }
}

// Settings outside 0..300 (only a script line stores them) are read as their
// nearest end: the output is exactly that of the end value.
TEST_F(RunProc, SettingsOutsideTheRangeActAsTheirNearestEnd) {
    const TestFrame in = naturalFrame(23, 11, 5);
    const int32_t outside[] = {-5, 301, 100000, INT_MIN, INT_MAX};
    for (int setting = 0; setting < 3; ++setting) {
        for (int32_t value : outside) {
            int32_t wild[3] = {150, 150, 150};
            int32_t clamped[3] = {150, 150, 150};
            wild[setting] = value;
            clamped[setting] = value < 0 ? 0 : 300;
            const HostRun a = runFrom(in, wild[0], wild[1], wild[2], 99u);
            const HostRun b = runFrom(in, clamped[0], clamped[1], clamped[2], 99u);
            EXPECT_EQ(a.output, b.output) << "setting " << setting << " value " << value;
            EXPECT_EQ(a.stateAfter, b.stateAfter);
        }
    }
}

TEST_F(RunProc, ZeroBoostNeverBrightensAndTurnsBlackToOne) {
    const TestFrame in = naturalFrame(40, 30, 8);
    const HostRun run = runFrom(in, 0, 150, 150, 1u);
    ASSERT_EQ(run.output.size(), in.bytes().size());
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            const uint8_t* s = in.at(x, y);
            const uint8_t* d = run.output.data() + (in.at(x, y) - in.data());
            if (s[0] == 0 && s[1] == 0 && s[2] == 0) {
                EXPECT_TRUE(d[0] == 1 && d[1] == 1 && d[2] == 1) << x << "," << y;
            } else if (s[0] + s[1] + s[2] >= 9) {
                // Bright enough for a brightness index above 0: no channel grows.
                for (int c = 0; c < 3; ++c) EXPECT_LE(d[c], s[c]) << x << "," << y << " channel " << c;
            }
            EXPECT_EQ(d[3], 0);
        }
}

namespace {

// A 4 x 3 frame whose four tables are worked out by hand below from the
// host's definition. In image rows, from the top (R, G, B):
//
//   row 0:  (30,60,90)    (30,60,90)     (30,60,90)    (30,60,90)
//   row 1:  (0,0,0)       (100,150,200)  (120,80,40)   (255,255,255)
//   row 2:  (250,240,230) (1,2,3)        (200,100,50)  (60,90,30)
//
// Luma (54 R + 183 G + 19 B) >> 8, truncated:
//   (30,60,90):    14310 / 256 = 55.90  -> 55
//   (100,150,200): 36650 / 256 = 143.16 -> 143
//   (120,80,40):   21880 / 256 = 85.47  -> 85
//   (250,240,230): 61790 / 256 = 241.37 -> 241
//   (1,2,3):         477 / 256 = 1.86   -> 1
//   (200,100,50):  30050 / 256 = 117.38 -> 117
//   (60,90,30):    20280 / 256 = 79.22  -> 79
//   black 0, white 255.
// Gray: each pixel's blue, green and red, three counts.
// The centre of 4 x 3 is x 1, y 1, 2 wide and 2 high: columns 1 and 2 of
// image rows 1 and 2, the frame's bottom two rows, memory rows 0 and 1.
struct Count {
    int level, count;
};

const std::vector<Count> handLumaFrame = {{0, 1},  {1, 1},   {55, 4},  {79, 1}, {85, 1},
                                          {117, 1}, {143, 1}, {241, 1}, {255, 1}};
const std::vector<Count> handLumaCentre = {{1, 1}, {85, 1}, {117, 1}, {143, 1}};
const std::vector<Count> handGrayFrame = {{0, 3},   {1, 1},   {2, 1},   {3, 1},   {30, 5},  {40, 1},
                                          {50, 1},  {60, 5},  {80, 1},  {90, 5},  {100, 2}, {120, 1},
                                          {150, 1}, {200, 2}, {230, 1}, {240, 1}, {250, 1}, {255, 3}};
const std::vector<Count> handGrayCentre = {{1, 1},  {2, 1},   {3, 1},   {40, 1},  {50, 1},
                                           {80, 1}, {100, 2}, {120, 1}, {150, 1}, {200, 2}};

// Their levels by measureLevels' rule (low: first occupied level from 1;
// median: one above the level where the running count from `low` reaches
// half of the total above 0; top: one above the last occupied, at most 255):
//   luma frame:  11 counts above 0, half 5:  1, 1 + 4 at 55 -> 56;  255 occupied -> 255
//   luma centre:  4 counts, half 2:          1, then 85 -> 86;     last 143 -> 144
//   gray frame:  33 counts above 0, half 16: 1, 1+1+1+5+1+1+5+1 at 80 -> 81; 255 -> 255
//   gray centre: 12 counts, half 6:          1, 1+1+1+1+1+1 at 80 -> 81; last 200 -> 201
const LevelStats handLumaFrameLevels{1, 56, 255};
const LevelStats handLumaCentreLevels{1, 86, 144};
const LevelStats handGrayFrameLevels{1, 81, 255};
const LevelStats handGrayCentreLevels{1, 81, 201};

struct HandTable {
    std::vector<int32_t> entries;
    explicit HandTable(const std::vector<Count>& counts) : entries(256, 0) {
        for (const Count& c : counts) entries[static_cast<size_t>(c.level)] = c.count;
    }
};

TestFrame handCountedFrame() {
    TestFrame frame(4, 3, 4 * 4 + 8);  // padded rows
    const Rgb image[3][4] = {
        {{30, 60, 90}, {30, 60, 90}, {30, 60, 90}, {30, 60, 90}},
        {{0, 0, 0}, {100, 150, 200}, {120, 80, 40}, {255, 255, 255}},
        {{250, 240, 230}, {1, 2, 3}, {200, 100, 50}, {60, 90, 30}},
    };
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x) frame.setImage(x, y, image[y][x], static_cast<uint8_t>(0xC0 + 4 * y + x));
    return frame;
}

std::vector<int32_t> hostCount(const TestFrame& frame, int32_t x, int32_t y, int32_t dx, int32_t dy, int type) {
    std::vector<int32_t> table(256, 0);
    countHostHistogram(frame.data(), frame.w(), frame.h(), frame.pitch(), x, y, dx, dy, table.data(), type);
    return table;
}

// The histogram function of a host that answers with the hand-made tables.
struct HandTables {
    HandTable lumaFrame{handLumaFrame}, lumaCentre{handLumaCentre};
    HandTable grayFrame{handGrayFrame}, grayCentre{handGrayCentre};

    static void histogram(const void* context, int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t* table,
                          int type) {
        const HandTables& self = *static_cast<const HandTables*>(context);
        const HandTable* answer = nullptr;
        if (x == 0 && y == 0 && dx == 4 && dy == 3) answer = type == 0 ? &self.lumaFrame : &self.grayFrame;
        if (x == 1 && y == 1 && dx == 2 && dy == 2) answer = type == 0 ? &self.lumaCentre : &self.grayCentre;
        if (!answer || type < 0 || type > 1) {
            ADD_FAILURE() << "unexpected request " << x << "," << y << " " << dx << "x" << dy << " type " << type;
            return;
        }
        for (int level = 0; level < 256; ++level) table[level] += answer->entries[static_cast<size_t>(level)];
    }
};

}  // namespace

// The host's tables of a small frame, worked out by hand, and the module's
// output through the stand-in host against the engine run on the same
// memory with exactly those tables.
TEST_F(RunProc, SmallFrameGivesTheTablesAndOutputWorkedOutByHand) {
    const TestFrame frame = handCountedFrame();
    const CentreRect centre = centreRectangle(4, 3);
    ASSERT_TRUE(centre.x == 1 && centre.y == 1 && centre.dx == 2 && centre.dy == 2);

    const HandTables hand;
    EXPECT_EQ(hostCount(frame, 0, 0, 4, 3, 0), hand.lumaFrame.entries);
    EXPECT_EQ(hostCount(frame, 1, 1, 2, 2, 0), hand.lumaCentre.entries);
    EXPECT_EQ(hostCount(frame, 0, 0, 4, 3, 1), hand.grayFrame.entries);
    EXPECT_EQ(hostCount(frame, 1, 1, 2, 2, 1), hand.grayCentre.entries);

    const auto expectLevels = [](const HandTable& table, const LevelStats& expected, const char* what) {
        const LevelStats actual = measureLevels(table.entries.data());
        EXPECT_EQ(actual.lowLevel, expected.lowLevel) << what;
        EXPECT_EQ(actual.medianLevel, expected.medianLevel) << what;
        EXPECT_EQ(actual.topLevel, expected.topLevel) << what;
    };
    expectLevels(hand.lumaFrame, handLumaFrameLevels, "luma frame");
    expectLevels(hand.lumaCentre, handLumaCentreLevels, "luma centre");
    expectLevels(hand.grayFrame, handGrayFrameLevels, "gray frame");
    expectLevels(hand.grayCentre, handGrayCentreLevels, "gray centre");

    const struct {
        int32_t boost, colourWeighting, focus;
    } settings[] = {{300, 100, 200}, {300, 0, 300}, {300, 300, 0}, {150, 150, 150}, {0, 150, 150}};
    for (const auto& s : settings) {
        SCOPED_TRACE("settings " + std::to_string(s.boost) + ", " + std::to_string(s.colourWeighting) + ", " +
                     std::to_string(s.focus));
        const std::unique_ptr<FilterInstance> instance =
            filterInstanceWith(host, s.boost, s.colourWeighting, s.focus, 0x5A);
        ASSERT_TRUE(instance);
        TestFrame source = frame, viaHost(4, 3, frame.pitch());
        HostBitmap src = source.bitmap(), dst = viaHost.bitmap();
        NoiseSource::forThisThread().setState(0x2468ACEu);
        ASSERT_EQ(instance->run(src, dst), 0);
        const uint32_t stateAfterHost = NoiseSource::forThisThread().state();
        const InstanceData& recorded = *instance->record();
        EXPECT_EQ(std::vector<int32_t>(recorded.lumaFrame, recorded.lumaFrame + 256), hand.lumaFrame.entries);
        EXPECT_EQ(std::vector<int32_t>(recorded.lumaCentre, recorded.lumaCentre + 256), hand.lumaCentre.entries);
        EXPECT_EQ(std::vector<int32_t>(recorded.grayCentre, recorded.grayCentre + 256), hand.grayCentre.entries);

        InstanceData record{};
        record.boost = s.boost;
        record.colourWeighting = s.colourWeighting;
        record.focus = s.focus;
        TestFrame direct(4, 3, frame.pitch());
        const SourceFrame handSource{frame.data(), 4, 3, frame.pitch(), &HandTables::histogram, &hand};
        NoiseSource noise(0x2468ACEu);
        correctFrame(record, handSource, direct.destination(), noise);
        EXPECT_TRUE(viaHost.bytes() == direct.bytes());
        EXPECT_EQ(stateAfterHost, noise.state());
        EXPECT_EQ(std::vector<int32_t>(recorded.grayFrame, recorded.grayFrame + 256),
                  std::vector<int32_t>(record.grayFrame, record.grayFrame + 256))
            << "tone tables differ";
    }
}

// Golden outputs: whole-frame hashes from fixed noise states. Any change to
// the arithmetic, the order of draws, the fast paths or the host's counting
// shows here. Each output is also the engine's, run directly on the same
// bottom-up memory with the host's Histogram counted plainly, rectangle by
// rectangle.
TEST_F(RunProc, GoldenOutputs) {
    const struct {
        int32_t w, h, boost, colourWeighting, focus;
        uint32_t state;
        uint64_t hash;
        uint32_t stateAfter;
    } cases[] = {
#include "GoldenOutputs.inc"
    };
    for (const auto& c : cases) {
        const TestFrame in = naturalFrame(c.w, c.h, c.w * 31 + c.h);
        const HostRun run = runFrom(in, c.boost, c.colourWeighting, c.focus, c.state);
        char actual[160];
        std::snprintf(actual, sizeof actual, "{%d, %d, %d, %d, %d, 0x%Xu, 0x%016llXull, 0x%08Xu},", c.w, c.h,
                      c.boost, c.colourWeighting, c.focus, c.state,
                      static_cast<unsigned long long>(fnv1a(run.output)), run.stateAfter);
        EXPECT_EQ(fnv1a(run.output), c.hash) << "actual: " << actual;
        EXPECT_EQ(run.stateAfter, c.stateAfter) << "actual: " << actual;

        InstanceData record{};
        record.boost = c.boost;
        record.colourWeighting = c.colourWeighting;
        record.focus = c.focus;
        TestFrame direct(c.w, c.h, in.pitch());
        NoiseSource noise(c.state);
        correctFrame(record, in.source(), direct.destination(), noise);
        EXPECT_TRUE(direct.bytes() == run.output) << c.w << "x" << c.h << ", the engine run directly differs";
        EXPECT_EQ(noise.state(), run.stateAfter);
    }
}
