/*
 * Tests the script side: the function table in scriptObject, the Config lines written by
 * scriptLineProc and replayed through the Config function, and the writer's respect for the buffer
 * length. Instance pairs an InstanceData with an activation and runs initProc, so each instance
 * starts from the defaults. replay finds Config by name as an interpreter would and calls it with
 * three integer values.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "host/InstanceData.h"
#include "host/ScriptConfig.h"

namespace {

struct Instance {
    InstanceData mfd{};
    FilterActivation fa{};
    Instance() {
        fa.filter_data = &mfd;
        initProc(&fa, nullptr);
    }

    std::string line() {
        char buffer[64];
        // scriptLineProc must report true for every instance here.
        EXPECT_TRUE(scriptLineProc(&fa, nullptr, buffer, sizeof buffer));
        return buffer;
    }

    // Replays Config(b, c, f) as the host's interpreter does: find the
    // function by name, check its argument list, pass three integer values.
    void replay(int32_t b, int32_t c, int32_t f) {
        const ScriptFunctionDef* def = scriptObject.func_list;
        while (def->name && std::strcmp(def->name, "Config") != 0) ++def;
        ASSERT_NE(def->func_ptr, nullptr);
        ASSERT_STREQ(def->arg_list, "0iii");
        CScriptValue argv[3] = {};
        const int32_t values[3] = {b, c, f};
        for (int i = 0; i < 3; ++i) {
            argv[i].type = scriptValueInt;
            argv[i].u.i = values[i];
        }
        // The first argument is null; the activation reaches the function as the second.
        def->func_ptr(nullptr, &fa, argv, 3);
    }
};

}  // namespace

TEST(ScriptConfig, TheScriptObjectDeclaresConfigAndEndsWithANullEntry) {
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

// Values outside 0..300 are stored and written back exactly as given, with no clamping on this
// path.
TEST(ScriptConfig, LinesRoundTripThroughTheScriptFunction) {
    const struct {
        int32_t b, c, f;
        const char* line;
    } cases[] = {
        {0, 150, 150, "Config(0, 150, 150)"},
        {300, 0, 75, "Config(300, 0, 75)"},
        {-5, 301, 400, "Config(-5, 301, 400)"},
        {INT_MIN, INT_MAX, -1, "Config(-2147483648, 2147483647, -1)"},
    };
    for (const auto& c : cases) {
        Instance written;
        written.replay(c.b, c.c, c.f);
        EXPECT_EQ(written.mfd.boost, c.b);
        EXPECT_EQ(written.mfd.colourWeighting, c.c);
        EXPECT_EQ(written.mfd.focus, c.f);
        EXPECT_EQ(written.line(), c.line);

        Instance replayed;  // the line replayed into another instance writes the same text
        replayed.replay(written.mfd.boost, written.mfd.colourWeighting, written.mfd.focus);
        EXPECT_EQ(replayed.line(), c.line);
    }
}

// lumaFrame is given a non-zero pattern, so the comparison also covers table bytes that are not
// zero.
TEST(ScriptConfig, ReplayTouchesOnlyTheSettings) {
    Instance instance;
    std::memset(instance.mfd.lumaFrame, 0x11, sizeof instance.mfd.lumaFrame);
    InstanceData before = instance.mfd;
    instance.replay(300, 0, 75);
    before.boost = 300;
    before.colourWeighting = 0;
    before.focus = 75;
    EXPECT_EQ(0, std::memcmp(&before, &instance.mfd, sizeof before));
}

TEST(ScriptConfig, TheWriterNeverWritesPastTheLengthItIsGiven) {
    Instance instance;
    instance.replay(INT_MIN, INT_MIN, INT_MIN);  // the longest line: 45 characters
    const std::string full = "Config(-2147483648, -2147483648, -2147483648)";
    ASSERT_EQ(full.size(), 45u);
    Instance defaults;
    Instance longestInRange;  // 21 characters: lengths 21 and 22 fall either side of it
    longestInRange.replay(300, 300, 300);
    const struct {
        Instance* instance;
        std::string line;
    } lines[] = {{&defaults, "Config(0, 150, 150)"}, {&longestInRange, "Config(300, 300, 300)"}, {&instance, full}};
    for (const auto& l : lines) {
        // Length 0 writes nothing and 1 only the terminator; 10 cuts every line. 21 and 22 fall
        // around the 21-character line, and 46 fits the longest line with its terminator.
        for (int length : {0, 1, 10, 21, 22, 46}) {
            char buffer[64 + 16];
            std::memset(buffer, 0x5C, sizeof buffer);
            // The writer reports true even when the line is cut short.
            EXPECT_TRUE(scriptLineProc(&l.instance->fa, nullptr, buffer, length));
            // Every byte from the given length onward must keep the 0x5C fill.
            for (size_t i = static_cast<size_t>(length); i < sizeof buffer; ++i)
                ASSERT_EQ(buffer[i], 0x5C) << "length " << length << " byte " << i;
            if (length > 0) {
                // The line is cut to length - 1 characters plus a terminator; length 10 keeps
                // "Config(0,", 9 characters.
                const size_t kept = std::min(l.line.size(), static_cast<size_t>(length - 1));
                EXPECT_EQ(std::string(buffer), l.line.substr(0, kept)) << "length " << length;
            }
        }
    }
}
