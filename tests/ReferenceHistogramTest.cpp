#include <gtest/gtest.h>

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
