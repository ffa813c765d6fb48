/*
 * Checks measureLevels, which reads a 256-entry table of counts per level and returns a low, a
 * median and a top level. It runs a parameterized suite of hand-worked cases and one table that
 * holds a negative count. Each case fills a zeroed table from its (level, count) pairs and
 * compares all three fields. The cases show that level 0 is left out of the measure. A table that
 * is empty or holds only level 0 gives 256, 256 and 255, and 1000 counts at level 0 leave the
 * result of the other levels unchanged.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "engine/FrameAnalysis.h"

namespace {

struct MeasureCase {
    const char* name;
    std::initializer_list<std::pair<int, int>> counts;  // (level, count)
    LevelStats expected;
};

// One count at 77 gives 77, 77 and 78, while seven counts at 128 give 128, 129 and 255. Nine
// counts at 50 with eleven at 100 move the median to 101.
const MeasureCase measureCases[] = {
    {"all zero", {}, {256, 256, 255}},
    {"only level 0", {{0, 5000}}, {256, 256, 255}},
    {"one count at 1", {{1, 1}}, {1, 1, 2}},
    {"one count at 77", {{77, 1}}, {77, 77, 78}},
    {"one count at 253", {{253, 1}}, {253, 253, 254}},
    {"one count at 254", {{254, 1}}, {254, 254, 255}},
    {"one count at 255", {{255, 1}}, {255, 255, 255}},
    {"many at one level 1", {{1, 40}}, {1, 2, 255}},
    {"many at one level 128", {{128, 7}}, {128, 129, 255}},
    {"many at one level 254", {{254, 2}}, {254, 255, 255}},
    {"many at level 255", {{255, 9}}, {255, 256, 255}},
    {"10 at 50 and 10 at 100", {{50, 10}, {100, 10}}, {50, 51, 101}},
    {"9 at 50 and 11 at 100", {{50, 9}, {100, 11}}, {50, 101, 255}},
    {"odd total, half 1", {{50, 1}, {100, 2}}, {50, 51, 101}},
    {"pure black ignored", {{0, 1000}, {100, 1}, {200, 1}}, {100, 101, 201}},
    {"top at 254 becomes 255", {{10, 3}, {254, 1}}, {10, 11, 255}},
    {"spread", {{20, 1}, {30, 1}, {40, 1}, {50, 1}, {60, 1}}, {20, 31, 61}},
};

class MeasureLevels : public ::testing::TestWithParam<MeasureCase> {};

TEST_P(MeasureLevels, GivesLowMedianAndTop) {
    const MeasureCase& c = GetParam();
    int32_t table[256] = {};
    // Levels that are not listed stay zero, and a level listed twice keeps its last count.
    for (const auto& [level, count] : c.counts) table[level] = count;
    const LevelStats stats = measureLevels(table);
    EXPECT_EQ(stats.lowLevel, c.expected.lowLevel);
    EXPECT_EQ(stats.medianLevel, c.expected.medianLevel);
    EXPECT_EQ(stats.topLevel, c.expected.topLevel);
}

INSTANTIATE_TEST_SUITE_P(Cases, MeasureLevels, ::testing::ValuesIn(measureCases),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace

// With a negative count, the test pins no exact result. It only requires the median to stay within
// 1..256 and the top to stay at most 255.
TEST(MeasureLevelsTable, ACorruptTableWithNegativeCountsStaysWithinTheTable) {
    int32_t table[256] = {};
    table[10] = 100;
    table[20] = -1000;  // never from a histogram, but must not lead the cursor astray
    const LevelStats stats = measureLevels(table);
    EXPECT_GE(stats.medianLevel, 1);
    EXPECT_LE(stats.medianLevel, 256);
    EXPECT_LE(stats.topLevel, 255);
}
