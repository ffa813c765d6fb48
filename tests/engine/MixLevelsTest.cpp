/*
 * Pins the single-precision results of mixLevels and its two scaling constants by their exact
 * bits, so any change in the rounding or order of float operations fails here. The first argument
 * runs from 0 to 300. At 0 it fixes mid at 0.5 and highlight at 1.0, and at 300 the measured
 * levels are used as they are. The second argument, also from 0 to 300, sets grayWeight: 0 gives
 * 0, 100 gives 0.333333343, 150 gives 0.5, 299 gives 0.99666667 and 300 gives 1.
 */
#include <gtest/gtest.h>

#include "engine/FrameAnalysis.h"
#include "tests/support/TestSupport.h"

// Expected values are the single-precision results, pinned by their bits
// (and printed to 9 digits beside them).
TEST(MixLevels, ScalingConstantsAreTheSinglePrecisionReciprocals) {
    EXPECT_EQ(bitsOf(settingScale), 0x3B5A740Eu);
    EXPECT_EQ(bitsOf(levelScale), 0x3B808081u);
}

TEST(MixLevels, BlendsFrameAgainstCentreAndLumaAgainstGray) {
    const FrameLevels levels =
        mixLevels(150, 100, 200, {10, 100, 200}, {20, 120, 220}, {30, 140, 240}, {40, 160, 250});
    EXPECT_EQ(bitsOf(levels.shadowLevel), 0x3DBB6611u);     // 0.09150327
    EXPECT_EQ(bitsOf(levels.midLevel), 0x3EFF29D5u);        // 0.498366028
    EXPECT_EQ(bitsOf(levels.highlightLevel), 0x3F70A98Du);  // 0.94008714
    EXPECT_EQ(bitsOf(levels.grayWeight), 0x3EAAAAABu);      // 0.333333343
    EXPECT_EQ(bitsOf(levels.lumaWeight), 0x3F2AAAAAu);      // 0.666666627
}

TEST(MixLevels, FullBoostUsesTheMeasuredMixesAlone) {
    const LevelStats stats{128, 129, 255};
    // All four stats are equal at {128, 129, 255}, so each output level is its input level times
    // levelScale. Low 128 gives 0.501960814, and top 255 gives exactly 1.0.
    const FrameLevels levels = mixLevels(300, 150, 150, stats, stats, stats, stats);
    EXPECT_EQ(bitsOf(levels.shadowLevel), 0x3F008081u);  // 0.501960814
    EXPECT_EQ(bitsOf(levels.midLevel), 0x3F018182u);     // 0.505882382
    EXPECT_EQ(levels.highlightLevel, 1.0f);
    EXPECT_EQ(levels.grayWeight, 0.5f);
    EXPECT_EQ(levels.lumaWeight, 0.5f);
}

TEST(MixLevels, LumaWeightIsOneMinusTheRoundedGrayWeight) {
    const LevelStats stats{1, 1, 2};
    const FrameLevels levels = mixLevels(0, 299, 150, stats, stats, stats, stats);
    EXPECT_EQ(bitsOf(levels.grayWeight), 0x3F7F258Cu);  // 0.99666667
    // Subtracting the rounded float grayWeight from 1 leaves 0.00333333015. The expected bits are
    // those of that subtraction, not of the nearer 0.0033333334.
    EXPECT_EQ(bitsOf(levels.lumaWeight), 0x3B5A7400u);  // 0.00333333015, not 0.0033333334
}

TEST(MixLevels, ZeroBoostPinsMidAndHighlightWhateverTheFrame) {
    const FrameLevels levels =
        mixLevels(0, 37, 211, {3, 90, 140}, {9, 17, 250}, {200, 201, 255}, {256, 256, 255});
    EXPECT_EQ(levels.midLevel, 0.5f);
    EXPECT_EQ(levels.highlightLevel, 1.0f);
}

TEST(MixLevels, ColourWeightingEndsSelectOneMeasure) {
    const LevelStats luma{10, 20, 30}, gray{100, 110, 120};
    const FrameLevels lumaOnly = mixLevels(300, 0, 0, luma, luma, gray, gray);
    EXPECT_EQ(lumaOnly.grayWeight, 0.0f);
    EXPECT_EQ(lumaOnly.lumaWeight, 1.0f);
    // The expectation scales the luma low level 10 in double and rounds once to float, and the
    // result must match it exactly.
    EXPECT_EQ(lumaOnly.shadowLevel, static_cast<float>(10.0 * static_cast<double>(levelScale)));
    const FrameLevels grayOnly = mixLevels(300, 300, 0, luma, luma, gray, gray);
    EXPECT_EQ(grayOnly.grayWeight, 1.0f);
    EXPECT_EQ(grayOnly.lumaWeight, 0.0f);
    EXPECT_EQ(grayOnly.shadowLevel, static_cast<float>(100.0 * static_cast<double>(levelScale)));
}
