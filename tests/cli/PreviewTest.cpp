// The before/after picture: both halves in place, the tone curve plotted.
#include <gtest/gtest.h>

#include <vector>

#include "cli/Preview.h"

TEST(Preview, PlacesBothFramesSideBySideWithTheCurveInTheCorner) {
    const FrameGeometry frame{400, 300};
    std::vector<uint8_t> before(frame.bytes(), 10), after(frame.bytes(), 200);
    int32_t table[256];
    for (int32_t& entry : table) entry = 128;
    FrameGeometry picture;
    const std::vector<uint8_t> pixels = composePreview(before.data(), after.data(), frame, table, picture);
    ASSERT_EQ(picture.height, 300);
    const int32_t gap = picture.width - 800;
    ASSERT_GE(gap, 2);
    ASSERT_EQ(pixels.size(), picture.bytes());
    const auto at = [&](int32_t x, int32_t y) { return &pixels[(size_t(y) * picture.width + x) * 4]; };
    EXPECT_EQ(at(0, 0)[0], 10);
    EXPECT_EQ(at(399, 299)[1], 10);
    EXPECT_EQ(at(400 + gap, 0)[2], 200);
    EXPECT_EQ(at(400, 150)[0], 255);  // the divider
    // The plot, 120 pixels square, 7 from the corner: a flat table at 128 is
    // a level line through its middle, in yellow.
    const int32_t size = 120, left = picture.width - size - 7, top = 300 - size - 7;
    const int32_t row = top + (size - 1) - 128 * (size - 1) / 255;
    const uint8_t* curve = at(left + size / 2, row);
    EXPECT_EQ(curve[0], 0);
    EXPECT_EQ(curve[1], 220);
    EXPECT_EQ(curve[2], 255);
    // The plot darkens what lies beneath it; every fourth byte is 0.
    EXPECT_LT(at(left + 5, top + 5)[0], 200);
    for (size_t i = 3; i < pixels.size(); i += 4) ASSERT_EQ(pixels[i], 0);
}
