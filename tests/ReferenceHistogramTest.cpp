#include <gtest/gtest.h>

#include <algorithm>

#include "hostkit/ReferenceHistogram.h"
#include "TestSupport.h"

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
    TestFrame frame(4, 3, 4 * 4 + 8);  // padded rows
    frame.fill({0, 0, 0});
    frame.set(1, 0, {30, 30, 30});
    frame.set(2, 2, {60, 60, 60});
    int32_t table[256] = {};
    referenceHistogram(frame.data(), 4, 3, frame.pitch(), 1, 0, 2, 1, table, 1);
    EXPECT_EQ(table[30], 1);
    EXPECT_EQ(table[0], 1);
    EXPECT_EQ(table[60], 0);

    int32_t whole[256] = {};
    referenceHistogram(frame.data(), 4, 3, frame.pitch(), 0, 0, 4, 3, whole, 0);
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

// The counting is done in stretches with sub-tables; it must count exactly
// what the level formulas give pixel by pixel, for every channel sum and
// across stretch boundaries.
TEST(ReferenceHistogram, CountsWhatTheLevelFormulasGiveForEveryPixel) {
    TestFrame frame(1100, 9, 1100 * 4 + 12);
    fillRandom(frame, 77);
    for (int sum = 0; sum <= 765; ++sum) {
        const int red = std::min(sum, 255), green = std::min(sum - red, 255), blue = sum - red - green;
        frame.set(sum, 0, {red, green, blue});
    }
    const struct {
        int32_t x, y, dx, dy;
    } rects[] = {{0, 0, 1100, 9}, {366, 3, 367, 3}, {1, 1, 1099, 8}, {513, 0, 5, 9}, {0, 0, 1, 1}};
    for (const auto& r : rects) {
        for (int type : {0, 1}) {
            int32_t counted[256] = {};
            referenceHistogram(frame.data(), frame.w(), frame.h(), frame.pitch(), r.x, r.y, r.dx, r.dy, counted,
                               type);
            int32_t expected[256] = {};
            for (int32_t y = r.y; y < r.y + r.dy; ++y)
                for (int32_t x = r.x; x < r.x + r.dx; ++x) {
                    const Rgb c = frame.get(x, y);
                    ++expected[type == 0 ? lumaLevel(c.red, c.green, c.blue) : grayLevel(c.red, c.green, c.blue)];
                }
            for (int level = 0; level < 256; ++level)
                ASSERT_EQ(counted[level], expected[level]) << "type " << type << " level " << level << " rect x "
                                                           << r.x << " dx " << r.dx;
        }
    }
}
