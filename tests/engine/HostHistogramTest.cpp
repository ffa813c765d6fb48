// The host's Histogram on 32-bit frames: levels, rows bottom-up, clipping,
// adding to the caller's table; and the frame's one-pass counts a held
// HostBitmap answers from, which must give exactly the same tables.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/FrameAnalysis.h"
#include "engine/HostHistogram.h"
#include "engine/FrameHistograms.h"
#include "hostkit/HostBitmap.h"
#include "hostkit/SyntheticFrames.h"

namespace {

// A bottom-up frame allocated to the byte: its last memory row (the image's
// top row) ends the allocation, so that a read past any edge is out of
// bounds. Row padding, where there is some, holds `padByte`.
class BottomUpFrame {
public:
    BottomUpFrame(int32_t w, int32_t h, int32_t padding = 0, uint8_t padByte = 0xC8)
        : w_(w), h_(h), pitch_(4 * w + padding),
          bytes_(static_cast<size_t>(h - 1) * static_cast<size_t>(pitch_) + 4 * static_cast<size_t>(w), padByte) {}

    int32_t w() const { return w_; }
    int32_t h() const { return h_; }
    int32_t pitch() const { return pitch_; }
    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }

    // Pixel (x, y) with y counted from the image's top.
    uint8_t* at(int32_t x, int32_t y) { return bytes_.data() + static_cast<ptrdiff_t>(h_ - 1 - y) * pitch_ + 4 * x; }
    void set(int32_t x, int32_t y, int red, int green, int blue, uint8_t unused = 0xEE) {
        uint8_t* p = at(x, y);
        p[0] = static_cast<uint8_t>(blue);
        p[1] = static_cast<uint8_t>(green);
        p[2] = static_cast<uint8_t>(red);
        p[3] = unused;
    }
    void setGray(int32_t x, int32_t y, int level) { set(x, y, level, level, level); }

    bool count(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t* table, int type) const {
        return countHostHistogram(data(), w_, h_, pitch_, x, y, dx, dy, table, type);
    }

private:
    int32_t w_, h_, pitch_;
    std::vector<uint8_t> bytes_;
};

struct Table {
    int32_t counts[256] = {};
    bool operator==(const Table& o) const { return std::memcmp(counts, o.counts, sizeof counts) == 0; }
};

// A table from its occupied levels: {level, count} pairs.
Table tableOf(std::initializer_list<std::pair<int, int32_t>> entries) {
    Table t;
    for (const auto& e : entries) t.counts[e.first] += e.second;
    return t;
}

std::string describe(const Table& t) {
    std::string s;
    for (int level = 0; level < 256; ++level)
        if (t.counts[level] != 0) s += " [" + std::to_string(level) + "]=" + std::to_string(t.counts[level]);
    return s.empty() ? " (empty)" : s;
}

// The 3x4 frame whose every pixel has its own gray level: 16 y + x + 1 at
// (x, y) counted from the top, so luma = gray level and each level names its
// pixel. Rows are padded with level 200, which no pixel has.
BottomUpFrame numberedFrame() {
    BottomUpFrame frame(3, 4, 8, 200);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 3; ++x) frame.setGray(x, y, 16 * y + x + 1);
    return frame;
}

}  // namespace

// Levels of single pixels, written out by hand. Luma is (54 R + 183 G + 19 B)
// >> 8 truncated; the cases marked * would land one level higher with a
// rounding term of 128.
TEST(HostHistogram, EachTypeCountsTheLevelsOfThePixel) {
    const struct {
        int red, green, blue;
        int luma;
    } cases[] = {
        {255, 0, 0, 53},     // * 13770 / 256 = 53.8
        {0, 255, 0, 182},    //   46665 / 256 = 182.3
        {0, 0, 255, 18},     // * 4845 / 256 = 18.9
        {255, 255, 255, 255},
        {0, 0, 0, 0},
        {0, 1, 0, 0},        // * 183 / 256
        {10, 20, 30, 18},    // * 4770 / 256 = 18.6
        {1, 1, 1, 1},
        {100, 100, 100, 100},
        {120, 80, 40, 85},   //   21880 / 256 = 85.5
        {200, 100, 50, 117}, //   30050 / 256 = 117.4
        {3, 2, 250, 20},     // * 5278 / 256 = 20.6
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue));
        BottomUpFrame frame(1, 1);
        frame.set(0, 0, c.red, c.green, c.blue);
        const Table expected[5] = {
            tableOf({{c.luma, 1}}),
            tableOf({{c.blue, 1}, {c.green, 1}, {c.red, 1}}),
            tableOf({{c.red, 1}}),
            tableOf({{c.green, 1}}),
            tableOf({{c.blue, 1}}),
        };
        for (int type = 0; type < 5; ++type) {
            Table counted;
            EXPECT_TRUE(frame.count(0, 0, 1, 1, counted.counts, type));
            EXPECT_EQ(counted, expected[type]) << "type " << type << ":" << describe(counted);
        }
        EXPECT_EQ(hostLumaLevel(c.red, c.green, c.blue), c.luma);
    }
    // The saturated red pixel in full: gray counts 0 twice and 255 once.
    BottomUpFrame red(1, 1);
    red.set(0, 0, 255, 0, 0);
    Table gray;
    red.count(0, 0, 1, 1, gray.counts, histogramGray);
    EXPECT_EQ(gray.counts[0], 2);
    EXPECT_EQ(gray.counts[255], 1);
}

TEST(HostHistogram, TablesOfSeveralPixelsIgnoringTheFourthByte) {
    BottomUpFrame frame(2, 2);
    frame.set(0, 0, 255, 0, 0, 0xFF);
    frame.set(1, 0, 255, 255, 255, 0x00);
    frame.set(0, 1, 0, 1, 0, 0x80);
    frame.set(1, 1, 10, 20, 30, 0x7F);
    const Table expected[5] = {
        tableOf({{53, 1}, {255, 1}, {0, 1}, {18, 1}}),
        tableOf({{0, 4}, {255, 4}, {1, 1}, {10, 1}, {20, 1}, {30, 1}}),
        tableOf({{255, 2}, {0, 1}, {10, 1}}),
        tableOf({{0, 1}, {255, 1}, {1, 1}, {20, 1}}),
        tableOf({{0, 2}, {255, 1}, {30, 1}}),
    };
    for (int type = 0; type < 5; ++type) {
        Table counted;
        EXPECT_TRUE(frame.count(0, 0, 2, 2, counted.counts, type));
        EXPECT_EQ(counted, expected[type]) << "type " << type << ":" << describe(counted);
    }
}

// y counts from the image's top, which is the last row in memory.
TEST(HostHistogram, RectanglesCountFromTheImagesTopWhichIsTheLastRowInMemory) {
    BottomUpFrame frame = numberedFrame();
    // The first bytes in memory are the image's bottom row.
    EXPECT_EQ(frame.data()[0], 16 * 3 + 1);
    const struct {
        int32_t x, y, dx, dy;
        Table luma;
    } cases[] = {
        {0, 0, 3, 1, tableOf({{1, 1}, {2, 1}, {3, 1}})},         // top row: memory row 3
        {0, 3, 3, 1, tableOf({{49, 1}, {50, 1}, {51, 1}})},      // bottom row: memory row 0
        {1, 1, 2, 2, tableOf({{18, 1}, {19, 1}, {34, 1}, {35, 1}})},
        {2, 0, 1, 4, tableOf({{3, 1}, {19, 1}, {35, 1}, {51, 1}})},
        {0, 2, 1, 1, tableOf({{33, 1}})},
    };
    for (const auto& c : cases) {
        Table counted;
        EXPECT_TRUE(frame.count(c.x, c.y, c.dx, c.dy, counted.counts, histogramLuma));
        EXPECT_EQ(counted, c.luma) << c.x << "," << c.y << "," << c.dx << "," << c.dy << ":" << describe(counted);
    }
    // The host's bitmap over the same memory answers alike and finds its rows.
    HostBitmap bitmap(frame.data(), frame.w(), frame.h(), frame.pitch());
    EXPECT_EQ(bitmap.imageRow(0), frame.at(0, 0));
    EXPECT_EQ(bitmap.imageRow(3), frame.data());
    Table viaBitmap;
    EXPECT_TRUE(bitmap.Histogram(1, 1, 2, 2, viaBitmap.counts, histogramGray));
    EXPECT_EQ(viaBitmap, tableOf({{18, 3}, {19, 3}, {34, 3}, {35, 3}}));
}

// Clipping as the host clips, counted into a table that already holds
// counts: whatever is counted is added, and nothing else changes.
TEST(HostHistogram, ClipsToTheFrameAndAddsToTheTable) {
    const BottomUpFrame frame = numberedFrame();
    const struct {
        int32_t x, y, dx, dy;
        bool counts;
        Table luma;
    } cases[] = {
        {-1, 0, 2, 1, true, tableOf({{1, 1}})},
        {0, -2, 1, 3, true, tableOf({{1, 1}})},
        {-5, -5, 6, 6, true, tableOf({{1, 1}})},
        {-1, -1, 3, 2, true, tableOf({{1, 1}, {2, 1}})},
        {1, 2, 100, 100, true, tableOf({{34, 1}, {35, 1}, {50, 1}, {51, 1}})},
        {2, 3, 2, 2, true, tableOf({{51, 1}})},
        {0, 0, INT32_MAX, INT32_MAX, true,
         tableOf({{1, 1}, {2, 1}, {3, 1}, {17, 1}, {18, 1}, {19, 1}, {33, 1}, {34, 1}, {35, 1}, {49, 1}, {50, 1}, {51, 1}})},
        {0, 0, 0, 1, false, {}},
        {0, 0, 1, 0, false, {}},
        {0, 0, -1, 2, false, {}},
        {0, 0, 2, -3, false, {}},
        {-2, 0, 2, 1, false, {}},   // x moved into dx leaves 0
        {0, -3, 1, 2, false, {}},   // y moved into dy leaves -1
        {3, 0, 1, 1, false, {}},    // x at the right edge
        {0, 4, 1, 1, false, {}},    // y at the bottom edge
        {5, 5, 2, 2, false, {}},
        {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, false, {}},
        {INT32_MIN, 0, INT32_MAX, 1, false, {}},
        {0, INT32_MIN, 1, INT32_MAX, false, {}},
        {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + "," + std::to_string(c.dx) + "," +
                     std::to_string(c.dy));
        for (const int32_t start : {0, 1000}) {
            Table counted, expected = c.luma;
            for (int level = 0; level < 256; ++level) {
                counted.counts[level] = start + level * start / 100;
                expected.counts[level] += counted.counts[level];
            }
            EXPECT_EQ(frame.count(c.x, c.y, c.dx, c.dy, counted.counts, histogramLuma), c.counts);
            EXPECT_EQ(counted, expected) << describe(counted);
        }
    }
}

// A frame of width or height 0 or less has nothing to count, whatever the
// rectangle; the table keeps what it held.
TEST(HostHistogram, AFrameWithoutPixelsCountsNothing) {
    const BottomUpFrame frame = numberedFrame();
    const struct {
        int32_t w, h;
    } sizes[] = {{0, 4}, {3, 0}, {0, 0}, {-1, 4}, {3, -4}, {-3, -4}, {INT32_MIN, 4}, {3, INT32_MIN}};
    for (const auto& s : sizes)
        for (int type = 0; type < 5; ++type) {
            Table counted;
            counted.counts[7] = 7;
            const Table before = counted;
            EXPECT_FALSE(countHostHistogram(frame.data(), s.w, s.h, frame.pitch(), 0, 0, 3, 4, counted.counts, type))
                << s.w << "x" << s.h;
            EXPECT_FALSE(countHostHistogram(frame.data(), s.w, s.h, frame.pitch(), -1, -1, INT32_MAX, INT32_MAX,
                                            counted.counts, type));
            EXPECT_EQ(counted, before) << s.w << "x" << s.h << " type " << type;
        }
}

TEST(HostHistogram, AnUnknownTypeCountsNothing) {
    const BottomUpFrame frame = numberedFrame();
    for (int type : {-1, 5, 6, 100, INT_MIN, INT_MAX}) {
        Table counted;
        counted.counts[1] = 5;
        const Table before = counted;
        EXPECT_FALSE(frame.count(0, 0, 3, 4, counted.counts, type)) << type;
        EXPECT_EQ(counted, before) << type;
    }
}

// The host's counters are 32-bit and wrap.
TEST(HostHistogram, CountsAddToTheTableNeverClearingIt) {
    BottomUpFrame frame(2, 1);
    frame.setGray(0, 0, 9);
    frame.setGray(1, 0, 9);
    Table counted;
    EXPECT_TRUE(frame.count(0, 0, 2, 1, counted.counts, histogramGray));
    EXPECT_TRUE(frame.count(0, 0, 2, 1, counted.counts, histogramGray));
    EXPECT_TRUE(frame.count(1, 0, 1, 1, counted.counts, histogramLuma));
    EXPECT_EQ(counted, tableOf({{9, 13}}));
    counted.counts[9] = INT32_MAX;
    counted.counts[10] = -1;
    frame.setGray(1, 0, 10);
    EXPECT_TRUE(frame.count(0, 0, 2, 1, counted.counts, histogramLuma));
    EXPECT_EQ(counted.counts[9], INT32_MIN);
    EXPECT_EQ(counted.counts[10], 0);
}

// ---------------------------------------------------------------------------
// The one-pass counts: for every frame, a held bitmap answers every request
// exactly as the plain counting does.

namespace {

struct Rect {
    int32_t x, y, dx, dy;
};

// The rectangles asked of a w x h frame: the centre rectangle and the whole
// frame (the ones answered from the one-pass counts), and others around them.
std::vector<Rect> rectanglesFor(int32_t w, int32_t h) {
    const CentreRect c = centreRectangle(w, h);
    return {
        {c.x, c.y, c.dx, c.dy},
        {0, 0, w, h},
        {0, 0, w, h - 1},
        {0, 1, w, h - 1},
        {1, 0, w - 1, h},
        {0, 0, w - 1, h},
        {-1, -1, w + 2, h + 2},
        {c.x, c.y, c.dx + 1, c.dy},
        {c.x, c.y, c.dx, c.dy + 1},
        {c.x + 1, c.y, c.dx, c.dy},
        {c.x, c.y + 1, c.dx, c.dy},
        {c.y, c.x, c.dy, c.dx},
        {0, 0, 1, 1},
        {w - 1, h - 1, 1, 1},
        {w / 2, 0, 1, h},
        {0, 0, 0, h},
        {w, h, 1, 1},
    };
}

Table plainCount(const BottomUpFrame& frame, const Rect& r, int type, bool* result = nullptr) {
    Table t;
    const bool counted = frame.count(r.x, r.y, r.dx, r.dy, t.counts, type);
    if (result) *result = counted;
    return t;
}

std::string describeRect(const Rect& r, int type) {
    return "rect " + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.dx) + "," +
           std::to_string(r.dy) + " type " + std::to_string(type);
}

// Every rectangle and type through the bitmap, twice into the same table
// (the second request adds the same counts again), against the plain counts.
void expectBitmapAnswersAsThePlainCounting(const HostBitmap& bitmap, const BottomUpFrame& frame,
                                           const std::vector<Rect>& rects) {
    for (const Rect& r : rects)
        for (int type = 0; type < 5; ++type) {
            bool plainResult = false;
            const Table once = plainCount(frame, r, type, &plainResult);
            Table twice;
            for (int level = 0; level < 256; ++level) twice.counts[level] = 2 * once.counts[level] + 3;
            Table answered;
            for (int32_t& cell : answered.counts) cell = 3;
            EXPECT_EQ(bitmap.Histogram(r.x, r.y, r.dx, r.dy, answered.counts, type), plainResult) << describeRect(r, type);
            EXPECT_EQ(bitmap.Histogram(r.x, r.y, r.dx, r.dy, answered.counts, type), plainResult) << describeRect(r, type);
            ASSERT_EQ(answered, twice) << describeRect(r, type);
        }
}

using Fill = void (*)(uint8_t*, int32_t, int32_t, ptrdiff_t, uint32_t);

void fillOneColour(uint8_t* data, int32_t w, int32_t h, ptrdiff_t pitch, uint32_t colour) {
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) std::memcpy(data + y * pitch + 4 * x, &colour, 4);
}

// Every channel at 0 or 255 in a pattern, the extremes of every table.
void fillExtremes(uint8_t* data, int32_t w, int32_t h, ptrdiff_t pitch, uint32_t seed) {
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            uint8_t* p = data + y * pitch + 4 * x;
            for (int channel = 0; channel < 4; ++channel) p[channel] = (seed >> (28 + channel)) & 1 ? 255 : 0;
        }
}

void fillWhite(uint8_t* d, int32_t w, int32_t h, ptrdiff_t p, uint32_t) { fillOneColour(d, w, h, p, 0x00FFFFFFu); }
void fillBlack(uint8_t* d, int32_t w, int32_t h, ptrdiff_t p, uint32_t) { fillOneColour(d, w, h, p, 0xFF000000u); }

const struct {
    const char* name;
    Fill fill;
} contents[] = {
    {"random", fillRandomFrame}, {"natural", fillNaturalFrame}, {"dark", fillDarkFrame},
    {"bright", fillBrightFrame}, {"extremes", fillExtremes},    {"white", fillWhite},
    {"black", fillBlack},
};

const struct {
    int32_t w, h;
} frameSizes[] = {{1, 1}, {2, 2}, {1, 9}, {9, 1}, {1, 2}, {2, 1}, {3, 3}, {3, 5}, {5, 3},
                  {7, 11}, {13, 4}, {33, 17}, {64, 48}, {101, 3}};

}  // namespace

TEST(FrameHistograms, AHeldBitmapAnswersEveryRequestAsThePlainCounting) {
    for (const auto& size : frameSizes)
        for (const int32_t padding : {0, 4, 12}) {
            BottomUpFrame frame(size.w, size.h, padding, 0x5A);
            const std::vector<Rect> rects = rectanglesFor(size.w, size.h);
            uint32_t seed = 1;
            for (const auto& content : contents) {
                SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h) + " padding " +
                             std::to_string(padding) + " " + content.name);
                content.fill(frame.data(), size.w, size.h, frame.pitch(), seed++);
                HostBitmap bitmap(frame.data(), size.w, size.h, frame.pitch());
                expectBitmapAnswersAsThePlainCounting(bitmap, frame, rects);  // not held

                bitmap.holdPixels();
                expectBitmapAnswersAsThePlainCounting(bitmap, frame, rects);
                // The module's own order: luma and gray of the frame, then of the centre.
                const CentreRect c = centreRectangle(size.w, size.h);
                expectBitmapAnswersAsThePlainCounting(
                    bitmap, frame, {{0, 0, size.w, size.h}, {c.x, c.y, c.dx, c.dy}, {0, 0, size.w, size.h}});
                bitmap.releasePixels();

                // A hold whose first request is another rectangle.
                bitmap.holdPixels();
                expectBitmapAnswersAsThePlainCounting(bitmap, frame, {{0, 0, 1, 1}, {c.x, c.y, c.dx, c.dy}});
                bitmap.releasePixels();
                if (HasFatalFailure()) return;
            }
        }
}

// Every red and every green level against a blue that varies, in rows
// whose pixels fall at every position of the counting's wider steps.
TEST(FrameHistograms, EveryColourIsCountedAsThePlainCountingCountsIt) {
    for (const int32_t w : {256, 259}) {
        BottomUpFrame frame(w, 256, 4 * (w - 256));
        for (int pattern = 0; pattern < 3; ++pattern) {
            for (int32_t y = 0; y < 256; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    const int blue = pattern == 0 ? (7 * x + 13 * y) & 255 : pattern == 1 ? 255 - y : (x ^ y) & 255;
                    frame.set(x, y, x & 255, y, blue, static_cast<uint8_t>(x + y));
                }
            SCOPED_TRACE("width " + std::to_string(w) + " pattern " + std::to_string(pattern));
            HostBitmap bitmap(frame.data(), w, 256, frame.pitch());
            bitmap.holdPixels();
            expectBitmapAnswersAsThePlainCounting(bitmap, frame, rectanglesFor(w, 256));
            if (HasFatalFailure()) return;
        }
    }
}

// New pixels between two holds, after a release, or in a copy of a held
// bitmap are counted afresh.
TEST(FrameHistograms, ChangedPixelsAreCountedAfresh) {
    for (const auto& size : frameSizes) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
        BottomUpFrame frame(size.w, size.h, 8);
        const std::vector<Rect> rects = rectanglesFor(size.w, size.h);
        fillRandomFrame(frame.data(), size.w, size.h, frame.pitch(), 3);
        HostBitmap bitmap(frame.data(), size.w, size.h, frame.pitch());
        bitmap.holdPixels();
        expectBitmapAnswersAsThePlainCounting(bitmap, frame, rects);
        bitmap.releasePixels();

        fillNaturalFrame(frame.data(), size.w, size.h, frame.pitch(), 4);
        expectBitmapAnswersAsThePlainCounting(bitmap, frame, rects);  // after the release
        bitmap.holdPixels();                                            // a second hold
        expectBitmapAnswersAsThePlainCounting(bitmap, frame, rects);

        // A copy taken while held starts with no counts of its own.
        const HostBitmap copy = bitmap;
        HostBitmap assigned;
        assigned = bitmap;
        fillExtremes(frame.data(), size.w, size.h, frame.pitch(), 5);
        expectBitmapAnswersAsThePlainCounting(copy, frame, rects);
        expectBitmapAnswersAsThePlainCounting(assigned, frame, rects);
        bitmap.releasePixels();

        // Attaching other memory drops the hold.
        bitmap.holdPixels();
        expectBitmapAnswersAsThePlainCounting(bitmap, frame, rects);
        BottomUpFrame other(size.w, size.h);
        fillDarkFrame(other.data(), size.w, size.h, other.pitch(), 6);
        bitmap.attach(other.data(), size.w, size.h, other.pitch());
        expectBitmapAnswersAsThePlainCounting(bitmap, other, rects);
        if (HasFatalFailure()) return;
    }
}

// The counts themselves, for any rectangle within the frame as the inner one.
TEST(FrameHistograms, AnswersTheWholeFrameAndTheInnerRectangleOnly) {
    for (const auto& size : frameSizes)
        for (const int32_t padding : {0, 12}) {
            BottomUpFrame frame(size.w, size.h, padding);
            fillRandomFrame(frame.data(), size.w, size.h, frame.pitch(), 7);
            const int32_t w = size.w, h = size.h;
            const Rect inners[] = {
                {0, 0, w, h}, {0, 0, 1, 1}, {w - 1, h - 1, 1, 1}, {0, h - 1, w, 1}, {w / 2, h / 3, (w + 1) / 2, h - h / 3},
                {0, 0, 0, 0}, {1, 1, 0, 2},                        // empty
                {-1, 0, w, h}, {0, 0, w + 1, h}, {0, 1, w, h},     // reaching outside
            };
            for (const Rect& inner : inners) {
                SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " padding " + std::to_string(padding) +
                             " inner " + describeRect(inner, 0));
                FrameHistograms counts;
                counts.count(frame.data(), w, h, frame.pitch(), inner.x, inner.y, inner.dx, inner.dy);
                const bool innerCounted = inner.dx > 0 && inner.dy > 0 && inner.x >= 0 && inner.y >= 0 &&
                                          inner.x + inner.dx <= w && inner.y + inner.dy <= h;
                std::vector<Rect> asked = rectanglesFor(w, h);
                asked.push_back(inner);
                for (const Rect& r : asked)
                    for (int type = 0; type < 5; ++type) {
                        const bool whole = r.x == 0 && r.y == 0 && r.dx == w && r.dy == h;
                        const bool isInner = innerCounted && r.x == inner.x && r.y == inner.y && r.dx == inner.dx &&
                                             r.dy == inner.dy;
                        const bool answers = (whole || isInner) && (type == histogramLuma || type == histogramGray);
                        Table answered;
                        answered.counts[0] = 11;
                        Table expected = plainCount(frame, r, type);
                        expected.counts[0] += 11;
                        if (!answers) expected = tableOf({{0, 11}});
                        EXPECT_EQ(counts.answer(r.x, r.y, r.dx, r.dy, type, answered.counts), answers)
                            << describeRect(r, type);
                        ASSERT_EQ(answered, expected) << describeRect(r, type);
                    }
            }
        }
}
