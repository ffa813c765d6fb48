/*
 * Tests the reference histogram. It covers the integer luma and gray formulas, counting over a
 * rectangle on padded rows, clipping of empty or out-of-frame rectangles, and agreement between
 * every listed counting path and a pixel-by-pixel count. Paths this processor cannot run are
 * printed and skipped instead of failed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "hostkit/ReferenceHistogram.h"
#include "TestSupport.h"

// The gray cases match the channel sum divided by three and truncated: (120, 80, 40) sums to 240,
// giving 80, and (1, 1, 0) gives 0. The pure primaries' luma levels 54 + 182 + 19 add up to 255.
TEST(ReferenceHistogram, LevelsFollowTheIntegerFormulas) {
    const struct {
        Rgb c;
        int luma, gray;
    } cases[] = {
        {{0, 0, 0}, 0, 0},       {{255, 255, 255}, 255, 255}, {{100, 100, 100}, 100, 100},
        {{255, 0, 0}, 54, 85},   {{0, 255, 0}, 182, 85},      {{0, 0, 255}, 19, 85},
        {{1, 1, 0}, 1, 0},       {{120, 80, 40}, 85, 80},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lumaLevel(c.c.red, c.c.green, c.c.blue), c.luma) << c.c.red << "," << c.c.green << "," << c.c.blue;
        EXPECT_EQ(grayLevel(c.c.red, c.c.green, c.c.blue), c.gray);
    }
}

TEST(ReferenceHistogram, CountsTheRectangleFromTheFirstRowInMemory) {
    // The pitch is 24 bytes: 16 bytes of pixels plus 8 of padding per row.
    TestFrame frame(4, 3, 4 * 4 + 8);  // padded rows
    frame.fill({0, 0, 0});
    frame.set(1, 0, {30, 30, 30});
    frame.set(2, 2, {60, 60, 60});
    int32_t table[256] = {};
    // Covers pixels (1, 0) and (2, 0), level 30 and level 0; the pixel at (2, 2) lies outside.
    referenceHistogram(frame.data(), 4, 3, frame.pitch(), 1, 0, 2, 1, table, 1);
    EXPECT_EQ(table[30], 1);
    EXPECT_EQ(table[0], 1);
    EXPECT_EQ(table[60], 0);

    int32_t whole[256] = {};
    referenceHistogram(frame.data(), 4, 3, frame.pitch(), 0, 0, 4, 3, whole, 0);
    // 12 pixels, of which 2 were set, leaves 10 at level 0.
    EXPECT_EQ(whole[0], 10);
    EXPECT_EQ(whole[30], 1);
    EXPECT_EQ(whole[60], 1);
}

TEST(ReferenceHistogram, EmptyOrOutsideRectanglesCountNothingBeyondTheFrame) {
    TestFrame frame(3, 3);
    frame.fill({10, 10, 10});
    const struct {
        int32_t x, y, dx, dy, expected;
    } cases[] = {
        {0, 0, 0, 3, 0}, {0, 0, 3, 0, 0}, {0, 0, -2, 3, 0}, {1, 1, 100, 100, 4},
        {-5, -5, 6, 6, 1}, {5, 5, 2, 2, 0}, {0, 0, 3, 3, 9},
    };
    for (const auto& c : cases) {
        int32_t table[256] = {};
        referenceHistogram(frame.data(), 3, 3, frame.pitch(), c.x, c.y, c.dx, c.dy, table, 0);
        EXPECT_EQ(table[10], c.expected) << c.x << "," << c.y << "," << c.dx << "," << c.dy;
    }
}

// Counting goes by pairs of levels, in vectors of 16 to 64 pixels with the
// rest of a row one by one, for each instruction set; every counting this
// processor runs must count exactly what the level formulas give pixel by
// pixel: for every channel sum, for rectangles of any width and offset, for
// an odd number of pixels, and call after call (the pair tables must be left
// clean).
TEST(ReferenceHistogram, EveryCountingCountsWhatTheLevelFormulasGive) {
    TestFrame frame(1100, 9, 1100 * 4 + 12);
    fillRandom(frame, 77);
    // Row 0 gets one pixel for each channel sum from 0 to 765, filling red first; sum 300 becomes
    // (255, 45, 0). That needs 766 columns, hence the 1100-pixel width.
    for (int sum = 0; sum <= 765; ++sum) {
        const int red = std::min(sum, 255), green = std::min(sum - red, 255), blue = sum - red - green;
        frame.set(sum, 0, {red, green, blue});
    }
    const struct {
        int32_t x, y, dx, dy;
    } rects[] = {{0, 0, 1100, 9}, {366, 3, 367, 3}, {1, 1, 1099, 8}, {513, 0, 5, 9}, {0, 0, 1, 1}, {3, 2, 65, 1}};
    int count = 0;
    const HistogramPath* paths = histogramPaths(count);
    for (int p = 0; p < count; ++p) {
        if (!paths[p].supported) {
            std::printf("skipped: this processor lacks %s for the histogram\n", paths[p].name);
            continue;
        }
        for (const auto& r : rects) {
            for (int type : {0, 1}) {
                // A fresh zeroed table for each call, so only the counts of this call are
                // compared.
                int32_t counted[256] = {};
                referenceHistogramWith(paths[p].count, frame.data(), frame.w(), frame.h(), frame.pitch(), r.x, r.y,
                                       r.dx, r.dy, counted, type);
                int32_t expected[256] = {};
                for (int32_t y = r.y; y < r.y + r.dy; ++y)
                    for (int32_t x = r.x; x < r.x + r.dx; ++x) {
                        const Rgb c = frame.get(x, y);
                        ++expected[type == 0 ? lumaLevel(c.red, c.green, c.blue) : grayLevel(c.red, c.green, c.blue)];
                    }
                for (int level = 0; level < 256; ++level)
                    ASSERT_EQ(counted[level], expected[level]) << paths[p].name << " type " << type << " level "
                                                               << level << " rect x " << r.x << " dx " << r.dx;
            }
        }
    }
}

// A frame of one colour puts every pair on one counter; a black frame, pair
// (0, 0) at index 0; a white one, the last index.
TEST(ReferenceHistogram, EveryCountingCountsFramesOfOneColour) {
    int count = 0;
    const HistogramPath* paths = histogramPaths(count);
    // Black, white and one mixed colour.
    for (const Rgb colour : {Rgb{0, 0, 0}, Rgb{255, 255, 255}, Rgb{120, 80, 40}}) {
        TestFrame frame(301, 7);
        frame.fill(colour);
        for (int p = 0; p < count; ++p) {
            if (!paths[p].supported) continue;
            for (int type : {0, 1}) {
                int32_t counted[256] = {};
                referenceHistogramWith(paths[p].count, frame.data(), frame.w(), frame.h(), frame.pitch(), 0, 0, 301,
                                       7, counted, type);
                const int level = type == 0 ? lumaLevel(colour.red, colour.green, colour.blue)
                                            : grayLevel(colour.red, colour.green, colour.blue);
                EXPECT_EQ(counted[level], 301 * 7) << paths[p].name << " type " << type;
                // Exactly 255 empty counters means every pixel landed on the single expected
                // level.
                EXPECT_EQ(std::count(counted, counted + 256, 0), 255) << paths[p].name << " type " << type;
            }
        }
    }
}
