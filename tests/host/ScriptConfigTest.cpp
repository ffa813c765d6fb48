// The script line an instance saves and the script function "Config" that
// restores it, replayed as the host's interpreter replays it.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "host/InstanceData.h"
#include "host/ScriptConfig.h"
#include "hostkit/StandInHost.h"

namespace {

class ScriptConfig : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(host.loadModule(error)) << error;
    }

    // The fill byte presets the instance's record memory before initProc runs. Bytes the module
    // leaves alone therefore have a known value in whole-record comparisons. EXPECT is used
    // instead of ASSERT because gtest's fatal assertions cannot return from a function that
    // returns a value.
    std::unique_ptr<FilterInstance> newInstance(uint8_t fill = 0) {
        auto instance = std::make_unique<FilterInstance>(host, fill);
        std::string error;
        EXPECT_TRUE(instance->create(error)) << error;
        EXPECT_NE(instance->record(), nullptr);
        return instance;
    }

    static void replay(FilterInstance& instance, int32_t b, int32_t c, int32_t f,
                       int32_t valueType = scriptValueInt) {
        std::string error;
        ASSERT_TRUE(instance.replayConfig(b, c, f, error, valueType)) << error;
    }

    // The host's fssProc with a buffer of `length` bytes.
    bool writeLine(FilterInstance& instance, char* buffer, int length) {
        // fssProc is called directly, not through scriptLine, so the test picks the buffer length
        // and can inspect every byte around what is written.
        return host.definition().fssProc(&instance.activation(), &host.functions(), buffer, length);
    }

    StandInHost host;
};

}  // namespace

// func_list is read until its all-null entry, so table[1] must be entirely null for Config to be
// the only function the host finds.
TEST_F(ScriptConfig, TheScriptObjectDeclaresConfigAndEndsWithANullEntry) {
    EXPECT_EQ(host.definition().script_obj, &scriptObject);
    EXPECT_EQ(scriptObject.Lookup, nullptr);
    EXPECT_EQ(scriptObject.obj_list, nullptr);
    const ScriptFunctionDef* table = scriptObject.func_list;
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[0].func_ptr, &configScriptFunction);
    EXPECT_STREQ(table[0].name, "Config");
    EXPECT_STREQ(table[0].arg_list, "0iii");
    EXPECT_EQ(table[1].func_ptr, nullptr);
    EXPECT_EQ(table[1].name, nullptr);
    EXPECT_EQ(table[1].arg_list, nullptr);
}

TEST_F(ScriptConfig, LinesRoundTripThroughTheScriptFunction) {
    const struct {
        int32_t b, c, f;
        const char* line;
    } cases[] = {
        {0, 150, 150, "Config(0, 150, 150)"},
        {300, 0, 75, "Config(300, 0, 75)"},
        {-5, 301, 400, "Config(-5, 301, 400)"},
        {INT_MIN, INT_MAX, -1, "Config(-2147483648, 2147483647, -1)"},
    };
    // A fresh instance for each case keeps one case's settings out of the next. The cases include
    // values outside the usual range, up to INT_MIN and INT_MAX, and the expected text shows they
    // are stored and written unclamped.
    for (const auto& c : cases) {
        const auto written = newInstance();
        replay(*written, c.b, c.c, c.f);
        EXPECT_EQ(written->record()->boost, c.b);
        EXPECT_EQ(written->record()->colourWeighting, c.c);
        EXPECT_EQ(written->record()->focus, c.f);
        EXPECT_EQ(written->scriptLine(), c.line);

        // The line replayed into another instance writes the same text.
        const auto replayed = newInstance();
        // The replay uses what the first record actually holds, not the case's constants, so the
        // round trip covers whatever the module stored.
        replay(*replayed, written->record()->boost, written->record()->colourWeighting, written->record()->focus);
        EXPECT_EQ(replayed->scriptLine(), c.line);
    }
}

// Later hosts pass the script's integers as 64-bit values (type 9); the
// module reads the low 32 bits where a 32-bit value lies, whatever the type,
// and the instance ends up exactly as with 32-bit values.
TEST_F(ScriptConfig, SixtyFourBitScriptIntegersSetTheSameSettings) {
    const struct {
        int32_t b, c, f;
        const char* line;
    } cases[] = {
        {0, 150, 150, "Config(0, 150, 150)"},
        {300, 0, 75, "Config(300, 0, 75)"},
        {-1, -150, -300, "Config(-1, -150, -300)"},
        {INT_MIN, INT_MAX, -2, "Config(-2147483648, 2147483647, -2)"},
    };
    for (const auto& c : cases) {
        // Both instances start from the same fill byte, so the memcmp below covers the whole
        // record, untouched bytes included.
        const auto wide = newInstance(0x3C), narrow = newInstance(0x3C);
        replay(*wide, c.b, c.c, c.f, scriptValueLong);
        replay(*narrow, c.b, c.c, c.f, scriptValueInt);
        EXPECT_EQ(wide->record()->boost, c.b);
        EXPECT_EQ(wide->record()->colourWeighting, c.c);
        EXPECT_EQ(wide->record()->focus, c.f);
        EXPECT_EQ(wide->scriptLine(), c.line);
        EXPECT_EQ(0, std::memcmp(wide->record(), narrow->record(), sizeof(InstanceData))) << c.line;
    }
}

TEST_F(ScriptConfig, ReplayTouchesOnlyTheSettings) {
    for (const int32_t valueType : {scriptValueInt, scriptValueLong}) {
        const auto instance = newInstance(0xA5);
        // Filling lumaFrame with a byte that differs from the instance's fill makes a replay that
        // clears or copies over the histograms detectable.
        std::memset(instance->record()->lumaFrame, 0x11, sizeof instance->record()->lumaFrame);
        InstanceData before;
        std::memcpy(&before, instance->record(), sizeof before);
        replay(*instance, 300, 0, 75, valueType);
        before.boost = 300;
        before.colourWeighting = 0;
        before.focus = 75;
        EXPECT_EQ(0, std::memcmp(&before, instance->record(), sizeof before)) << "type " << valueType;
    }
}

// The lengths are chosen so each case below sits at an edge. 0 allows no byte at all, and 1 allows
// only the terminator. 21 and 22 cut the 21-character line just before and just at its end, and 46
// fits the 45-character line with its terminator.
TEST_F(ScriptConfig, TheWriterNeverWritesPastTheLengthItIsGiven) {
    const auto longest = newInstance();
    replay(*longest, INT_MIN, INT_MIN, INT_MIN);  // the longest line: 45 characters
    const std::string full = "Config(-2147483648, -2147483648, -2147483648)";
    ASSERT_EQ(full.size(), 45u);
    const auto defaults = newInstance();
    const auto longestInRange = newInstance();  // 21 characters: lengths 21 and 22 fall either side of it
    replay(*longestInRange, 300, 300, 300);
    const struct {
        FilterInstance* instance;
        std::string line;
    } lines[] = {{defaults.get(), "Config(0, 150, 150)"},
                 {longestInRange.get(), "Config(300, 300, 300)"},
                 {longest.get(), full}};
    for (const auto& l : lines) {
        for (int length : {0, 1, 10, 21, 22, 46}) {
            // The 80-byte buffer is wider than every length tried. Every byte from index `length`
            // onward must keep the marker value.
            char buffer[64 + 16];
            std::memset(buffer, 0x5C, sizeof buffer);
            EXPECT_TRUE(writeLine(*l.instance, buffer, length));
            for (size_t i = static_cast<size_t>(length); i < sizeof buffer; ++i)
                ASSERT_EQ(buffer[i], 0x5C) << "length " << length << " byte " << i;
            if (length > 0) {
                // The last byte within the length is kept for the terminator. For example, the
                // 45-character line at length 10 keeps 9 characters, "Config(-2", and at length 22
                // the 21-character line is kept whole.
                const size_t kept = std::min(l.line.size(), static_cast<size_t>(length - 1));
                EXPECT_EQ(std::string(buffer), l.line.substr(0, kept)) << "length " << length;
            }
        }
    }
}
