/*
 * Tests buildToneTable, which fills a 256-entry table from a frame's shadow, mid and highlight
 * levels using one noise draw per entry and returns the bounds, slopes and offsets of its lower
 * and upper lines. buildFrom prefills the table with a sentinel, builds it from a chosen noise
 * state and counts the draws, so each test can check bounds, line parameters, entry bands and the
 * draw count. Tests run over several starting states so that results hold whatever the dither
 * draws.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "engine/FrameAnalysis.h"
#include "engine/ToneTable.h"
#include "host/InstanceData.h"
#include "tests/support/TestSupport.h"

namespace {

// Only the first three levels vary between tests; the last two fields are always 0.5f here.
FrameLevels levelsOf(float shadow, float mid, float highlight) {
    return FrameLevels{shadow, mid, highlight, 0.5f, 0.5f};
}

// Builds the table from a given noise state and counts the draws it made.
struct BuiltTable {
    int32_t entries[256];
    ToneLines lines;
    long draws;
};
BuiltTable buildFrom(const FrameLevels& levels, uint32_t state) {
    BuiltTable built;
    // Any entry still holding the sentinel after the build was skipped by buildToneTable.
    for (int32_t& entry : built.entries) entry = 0x7EEEEEEE;  // a sentinel: "not written"
    NoiseSource noise(state);
    built.lines = buildToneTable(levels, built.entries, noise);
    // The draw count comes from the distance between the start and end states, so it does not
    // depend on the table's contents.
    built.draws = drawsBetween(state, noise.state());
    return built;
}

// A handful of starting states, so that "whatever the draws" is tested.
const uint32_t someStates[] = {1u, 2u, 12345u, 0xDEADBEEFu, 0x80000000u, 0xFFFFFFFFu, 777777u};

}  // namespace

TEST(ToneTable, ToneScaleIs255Point99InSinglePrecision) {
    EXPECT_EQ(bitsOf(toneScale), 0x437FFD71u);
}

// A fresh thread starts its noise source at state 1, which makes the listed entries exact rather
// than banded.
TEST(ToneTable, WorkedExampleOnAFreshThread) {
    onFreshThread([] {
        int32_t table[256];
        NoiseSource& noise = NoiseSource::forThisThread();
        const ToneLines lines = buildToneTable(levelsOf(0.0625f, 0.375f, 0.875f), table, noise);
        EXPECT_EQ(lines.shadowBound, 15);
        EXPECT_EQ(lines.midBound, 95);
        EXPECT_EQ(lines.lowerSlope, 1.4f);
        EXPECT_EQ(bitsOf(lines.lowerOffset), bitsOf(-6.39975023f));
        EXPECT_EQ(lines.upperSlope, 1.0f);
        EXPECT_EQ(bitsOf(lines.upperOffset), bitsOf(31.9987507f));
        // Pairs such as 1 and 2 both giving 1, or 13 to 15 all giving 13, show the dither moving
        // an entry down from its line value.
        const std::pair<int, int> listed[] = {
            {0, 0},     {1, 1},     {2, 1},     {3, 3},     {4, 4},     {5, 4},     {6, 5},
            {7, 7},     {13, 13},   {14, 13},   {15, 13},   {16, 15},   {17, 17},   {93, 123},
            {94, 124},  {95, 127},  {96, 127},  {97, 128},  {250, 281}, {251, 282}, {252, 284},
            {253, 285}, {254, 286}, {255, 287}};
        for (const auto& [index, entry] : listed) EXPECT_EQ(table[index], entry) << "entry " << index;
        // The build makes 256 draws even though some entries land on the same value.
        EXPECT_EQ(drawsBetween(1u, noise.state()), 256);
    });
}

// Each range allows only the spread the dither can cause: one step at 100 and 255, and up to three
// near the shadow bound.
TEST(ToneTable, WorkedExampleEntriesStayInTheirBandsWhateverTheDraws) {
    for (uint32_t state : someStates) {
        const BuiltTable t = buildFrom(levelsOf(0.0625f, 0.375f, 0.875f), state);
        EXPECT_TRUE(t.entries[15] >= 13 && t.entries[15] <= 15) << t.entries[15];
        EXPECT_TRUE(t.entries[100] == 131 || t.entries[100] == 132) << t.entries[100];
        EXPECT_TRUE(t.entries[255] == 286 || t.entries[255] == 287) << t.entries[255];
        EXPECT_EQ(t.draws, 256);
    }
}

// Levels under which every entry is its index or one less: the identity up to dither.
TEST(ToneTable, IdentityUpToDitherWhereverTheLinesAreTheIdentity) {
    // Each case lists the bounds it expects. Entry 0 is always 0, and every other entry is its
    // index or one below it.
    const struct {
        const char* name;
        FrameLevels levels;
        int32_t shadowBound, midBound;
    } cases[] = {
        {"zero boost", levelsOf(0.3f, 0.5f, 1.0f), 76, 127},
        {"no pixel above level 0", levelsOf(1.00392163f, 0.5f, 1.0f), 256, 127},
        {"mid below shadow: lower range empty", levelsOf(0.6f, 0.5f, 1.0f), 153, 127},
    };
    for (const auto& c : cases) {
        for (uint32_t state : someStates) {
            const BuiltTable t = buildFrom(c.levels, state);
            EXPECT_EQ(t.lines.shadowBound, c.shadowBound) << c.name;
            EXPECT_EQ(t.lines.midBound, c.midBound) << c.name;
            EXPECT_EQ(t.entries[0], 0) << c.name;
            for (int i = 1; i < 256; ++i)
                ASSERT_TRUE(t.entries[i] == i || t.entries[i] == i - 1) << c.name << " entry " << i;
            EXPECT_EQ(t.draws, 256) << c.name;
        }
    }
}

TEST(ToneTable, MidLevelAtTheTopRunsTheLowerRangeToTheEnd) {
    // A mid level above 1.0 pushes midBound to 256, so the lower line covers the whole table and
    // no entry uses the upper line.
    const BuiltTable t = buildFrom(levelsOf(0.4f, 1.00392163f, 1.0f), 99u);
    EXPECT_EQ(t.lines.shadowBound, 102);
    EXPECT_EQ(t.lines.midBound, 256);
    EXPECT_EQ(t.draws, 256);
    // The lower line ends near half of full scale.
    EXPECT_TRUE(t.entries[255] >= 126 && t.entries[255] <= 128) << t.entries[255];
}

// A shadow above half gives a negative lower slope, so entries fall from the shadow bound to the
// mid bound.
TEST(ToneTable, LowerRangeFallsWhenTheShadowIsAboveHalf) {
    for (uint32_t state : someStates) {
        const BuiltTable t = buildFrom(levelsOf(0.75f, 0.875f, 1.0f), state);
        EXPECT_EQ(t.lines.shadowBound, 191);
        EXPECT_EQ(t.lines.midBound, 223);
        EXPECT_EQ(t.lines.lowerSlope, -2.0f);
        EXPECT_EQ(bitsOf(t.lines.lowerOffset), bitsOf(575.977539f));
        EXPECT_EQ(t.lines.upperSlope, 4.0f);
        EXPECT_TRUE(t.entries[191] >= 192 && t.entries[191] <= 194) << t.entries[191];
        EXPECT_TRUE(t.entries[222] >= 130 && t.entries[222] <= 132) << t.entries[222];
        EXPECT_TRUE(t.entries[223] >= 122 && t.entries[223] <= 126) << t.entries[223];
        // Allowing each entry to exceed its predecessor by at most one lets the dither through,
        // while the table cannot rise overall across the falling range.
        for (int i = 192; i < 223; ++i) ASSERT_LE(t.entries[i], t.entries[i - 1] + 1) << i;
    }
}

TEST(ToneTable, SteepLowerRangeStoresNegativeEntries) {
    for (uint32_t state : someStates) {
        const BuiltTable t = buildFrom(levelsOf(0.0078125f, 0.0625f, 0.5f), state);
        // A tiny shadow level with a slope of 9 drives entry 1 below zero, and the build leaves
        // such negative entries in place.
        EXPECT_EQ(t.lines.shadowBound, 1);
        EXPECT_EQ(t.lines.midBound, 15);
        EXPECT_EQ(t.lines.lowerSlope, 9.0f);
        EXPECT_EQ(bitsOf(t.lines.lowerOffset), bitsOf(-15.9993753f));
        EXPECT_TRUE(t.entries[1] >= -11 && t.entries[1] <= -2) << t.entries[1];
    }
}

TEST(ToneTable, EqualShadowAndMidSkipTheLowerRange) {
    const BuiltTable equal = buildFrom(levelsOf(0.25f, 0.25f, 0.75f), 4242u);
    EXPECT_EQ(equal.lines.shadowBound, equal.lines.midBound);
    EXPECT_EQ(equal.draws, 256);
    // Entries from the shadow bound on come from the upper line alone.
    NoiseSource noise(4242u);
    // Replaying the draws shows that entries take one draw each in index order: the draws for
    // entries below the bound are skipped before the upper-line entries are rebuilt.
    for (int i = 0; i < equal.lines.shadowBound; ++i) noise.draw();
    for (int i = equal.lines.shadowBound; i < 256; ++i) {
        // Each upper entry is (index plus dither) times slope plus offset, computed in double and
        // truncated toward zero.
        const double expected = (i + ditherTerm(noise.draw())) * static_cast<double>(equal.lines.upperSlope) +
                                static_cast<double>(equal.lines.upperOffset);
        ASSERT_EQ(equal.entries[i], static_cast<int32_t>(expected)) << i;
    }
}

// A bright frame whose four tables all have median 255 under boost 300,
// colourWeighting 100 and focus 200 gives mid and highlight both 1.0: the
// upper line has a zero divisor for entry 255. Every entry stays a finite
// integer and the meeting point is carried to full white.
TEST(ToneTable, HighlightMeetingMidGivesFullWhiteAboveIt) {
    TestFrame frame(12, 12);
    frame.fill({254, 254, 254});
    InstanceData record{};
    record.boost = 300;
    record.colourWeighting = 100;
    record.focus = 200;
    // analyseFrame on a uniformly bright frame gives the mid and highlight levels that feed the
    // zero divisor.
    const FrameLevels levels = analyseFrame(record, frame.source());
    ASSERT_EQ(levels.midLevel, 1.0f);
    ASSERT_EQ(levels.highlightLevel, 1.0f);
    for (uint32_t state : someStates) {
        const BuiltTable t = buildFrom(levels, state);
        EXPECT_EQ(t.lines.midBound, 255);
        EXPECT_EQ(t.entries[255], 255);
        EXPECT_EQ(t.draws, 256);
        // The sentinel check proves that the zero divisor never makes the build skip an entry.
        for (int i = 0; i < 256; ++i) ASSERT_NE(t.entries[i], 0x7EEEEEEE) << "entry " << i << " unwritten";
    }
}

TEST(ToneTable, LevelsBeyondTheScaleNeverWritePastTheTable) {
    // These levels include negatives, values far above 1.0 and mid levels below the shadow.
    const FrameLevels wild[] = {
        levelsOf(5.0f, 7.0f, 9.0f),
        levelsOf(-3.0f, -1.0f, 2.0f),
        levelsOf(1e30f, -1e30f, 1e30f),
        levelsOf(0.2f, 3.0e38f, -3.0e38f),
    };
    for (const FrameLevels& levels : wild) {
        // Eight guard words after the 256 entries catch any write past the end of the table.
        int32_t guarded[256 + 8];
        for (int32_t& v : guarded) v = 0x13579BDF;
        NoiseSource noise(1);
        const ToneLines lines = buildToneTable(levels, guarded, noise);
        EXPECT_LE(lines.shadowBound, 256);
        EXPECT_LE(lines.midBound, 256);
        for (int i = 256; i < 256 + 8; ++i) EXPECT_EQ(guarded[i], 0x13579BDF);
        EXPECT_EQ(drawsBetween(1u, noise.state()), 256);
    }
}
