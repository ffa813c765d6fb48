// The command line, parsed strictly: options, script lines, frame sizes.
#include <gtest/gtest.h>

#include "cli/Options.h"

namespace {

// Keeps only the parsed value; these callers do not need the error text.
std::optional<ConfigValues> config(const std::string& text) {
    std::string error;
    return parseConfigLine(text, error);
}

ParseResult parse(std::vector<std::string> args) { return parseOptions(args); }

}  // namespace

// Blanks, including tabs, may appear around every token. A leading plus sign and a single trailing
// semicolon are allowed, and both 32-bit extremes parse.
TEST(ConfigLine, AcceptsTheHostsLineWithAnyBlanks) {
    const struct {
        const char* text;
        ConfigValues values;
    } cases[] = {
        {"Config(0, 150, 150)", {0, 150, 150}},
        {"Config(300,0,75)", {300, 0, 75}},
        {"  Config ( -5 ,\t+7 , 1000 )  ", {-5, 7, 1000}},
        {"Config(1, 2, 3);", {1, 2, 3}},
        {"Config(-2147483648, 2147483647, 0)", {INT32_MIN, INT32_MAX, 0}},
    };
    for (const auto& c : cases) {
        const auto v = config(c.text);
        ASSERT_TRUE(v) << c.text;
        EXPECT_EQ(*v, c.values) << c.text;
    }
}

// Each rejection must name its reason as a substring of the error. The name is matched exactly and
// case-sensitively. For "2.0" and "0x10" the integer stops at the first non-digit, so the failure
// is reported as a missing ','. A blank between the sign and the digits makes the argument not an
// integer, and only one semicolon may follow.
TEST(ConfigLine, RejectsAnythingElseWithAReason) {
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"", "must be Config"},
        {"config(1, 2, 3)", "must be Config"},
        {"Configure(1, 2, 3)", "must be Config"},
        {"Config 1, 2, 3", "expected '('"},
        {"Config()", "got 0"},
        {"Config(1)", "got 1"},
        {"Config(1, 2)", "got 2"},
        {"Config(1, 2, 3, 4)", "got more"},
        {"Config(1, , 3)", "argument 2 of Config is not an integer"},
        {"Config(1, 2.0, 3)", "expected ','"},
        {"Config(0x10, 2, 3)", "expected ','"},
        {"Config(1, 2, 3", "expected ')'"},
        {"Config(1, 2, 3) extra", "unexpected text"},
        {"Config(1, 2, 3);;", "unexpected text"},
        {"Config(2147483648, 2, 3)", "outside the 32-bit range"},
        {"Config(1, -2147483649, 3)", "outside the 32-bit range"},
        {"Config(1, 2, 99999999999999999999999)", "outside the 32-bit range"},
        {"Config(- 1, 2, 3)", "not an integer"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(parseConfigLine(c.text, error)) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << ": " << error;
    }
}

// Each side must lie between 1 and 32768, and the separator may be 'x' or 'X'. A negative side is
// reported as not positive even when it is also huge, as in "10x-99999999999"; a huge positive
// side is reported as too large.
TEST(FrameSizeOption, AcceptsOneToTheLimitOnEachSide) {
    std::string error;
    const auto s = parseFrameSize("1920x1080", error);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->width, 1920);
    EXPECT_EQ(s->height, 1080);
    EXPECT_TRUE(parseFrameSize("32768x32768", error));
    EXPECT_TRUE(parseFrameSize("1X1", error));
    const struct {
        const char* text;
        const char* reason;
    } bad[] = {
        {"0x10", "width must be positive"},      {"10x0", "height must be positive"},
        {"-4x10", "width must be positive"},     {"10x-99999999999", "height must be positive"},
        {"32769x1", "too large"},                {"1x99999999999", "too large"},
        {"1920", "WIDTHxHEIGHT"},                {"1920x", "WIDTHxHEIGHT"},
        {"axb", "WIDTHxHEIGHT"},                 {"10x10x10", "WIDTHxHEIGHT"},
    };
    for (const auto& c : bad) {
        error.clear();
        EXPECT_FALSE(parseFrameSize(c.text, error)) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << ": " << error;
    }
}

// Covers both "--boost=300" and "--boost 300". A negative value after --focus is taken as its
// value, not as an option.
TEST(CommandLine, CollectsSettingsAndFiles) {
    const ParseResult r = parse({"--config", "Config(1, 2, 3)", "--boost=300", "--focus", "-7", "--quiet",
                                 "--preview", "p.png", "in.mp4", "out.mkv"});
    ASSERT_TRUE(r.options) << r.error;
    const Options& o = *r.options;
    EXPECT_EQ(o.action, Options::Action::run);
    EXPECT_EQ(o.input, "in.mp4");
    EXPECT_EQ(o.output, "out.mkv");
    EXPECT_TRUE(o.quiet);
    EXPECT_EQ(o.preview, "p.png");
    EXPECT_TRUE(hasSettings(o));
    // The shorthands override what the line sets; the rest keeps the base.
    EXPECT_EQ(applySettings(ConfigValues{9, 9, 9}, o), (ConfigValues{300, 2, -7}));
    // With no line and no shorthand, hasSettings is false and applySettings returns the base
    // unchanged.
    const Options plain = *parse({"a.mp4", "b.mp4"}).options;
    EXPECT_FALSE(hasSettings(plain));
    EXPECT_EQ(applySettings(ConfigValues{5, 6, 7}, plain), (ConfigValues{5, 6, 7}));
    // "--" lets a file name start with a dash.
    EXPECT_EQ(parse({"--", "-in.mp4", "out.mp4"}).options->input, "-in.mp4");
}

// --help wins even when a file and an unknown option follow it. --print-config needs no files but
// still collects --boost.
TEST(CommandLine, ActionsWithoutFiles) {
    EXPECT_EQ(parse({"--help"}).options->action, Options::Action::help);
    EXPECT_EQ(parse({"in", "--help", "--bogus"}).options->action, Options::Action::help);
    EXPECT_EQ(parse({"--version"}).options->action, Options::Action::version);
    const ParseResult print = parse({"--boost", "5", "--print-config"});
    ASSERT_TRUE(print.options);
    EXPECT_EQ(print.options->action, Options::Action::printConfig);
    EXPECT_EQ(print.options->boost, 5);
}

// Every error is checked for its reason and for staying on a single line, even when the typed text
// held newlines.
TEST(CommandLine, RejectsWhatCannotRun) {
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{}, "expected INPUT and OUTPUT"},
        {{"in.mp4"}, "expected INPUT and OUTPUT"},
        {{"a", "b", "c"}, "too many arguments"},
        {{"--boost"}, "--boost needs a value"},
        {{"--boost", "1.5", "a", "b"}, "--boost needs a 32-bit integer"},
        {{"--focus", "3000000000", "a", "b"}, "--focus needs a 32-bit integer"},
        {{"--colour-weighting", "", "a", "b"}, "--colour-weighting needs a 32-bit integer"},
        {{"--config", "Config(1,2)", "a", "b"}, "--config: Config takes 3"},
        {{"--frobnicate", "a", "b"}, "unknown option --frobnicate"},
        {{"--quiet=yes", "a", "b"}, "--quiet takes no value"},
        {{"frames.bgra", "out.bgra"}, "needs --size"},
        {{"--size", "0x0", "frames.bgra", "out.bgra"}, "must be positive"},
        {{"--size", "8x8", "in.mp4", "out.mp4"}, "--size applies only to raw"},
        {{"--frame-rate", "25", "in.mp4", "out.mp4"}, "--frame-rate applies only to raw"},
        {{"--frame-rate", "0", "--size", "8x8", "a.bgra", "b.mp4"}, "--frame-rate needs"},
        {{"--frame-rate", "30/0", "--size", "8x8", "a.bgra", "b.mp4"}, "--frame-rate needs"},
        {{"--print-config", "in", "out"}, "--print-config takes no INPUT"},
        {{"--preview", "", "a", "b"}, "--preview needs a file name"},
        {{"", "b"}, "must not be empty"},
        // Typed text is quoted with its control characters as escapes.
        {{"--bo\nost", "a", "b"}, "unknown option --bo\\nost"},
        {{"--focus", "1\r\n2\x7f", "a", "b"}, "got \"1\\r\\n2\\x7F\""},
    };
    for (const auto& c : cases) {
        const ParseResult r = parse(c.args);
        EXPECT_FALSE(r.options) << c.reason;
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;
        EXPECT_EQ(r.error.find('\n'), std::string::npos);
    }
}

// The raw extension is matched without regard to case, but only as the last extension, and not
// when the name is nothing but the extension. Frame rates may be decimal or a fraction; an empty
// string, zero, a negative value, a zero or missing part of a fraction, an exponent and "nan" are
// all rejected.
TEST(CommandLine, RecognisesRawFramesAndRates) {
    EXPECT_TRUE(isRawFramesPath("a.bgra"));
    EXPECT_TRUE(isRawFramesPath("dir/A.BGRA"));
    EXPECT_FALSE(isRawFramesPath(".bgra"));
    EXPECT_FALSE(isRawFramesPath("a.bgra.mp4"));
    for (const char* ok : {"25", "29.97", "30000/1001", "1"}) EXPECT_TRUE(isValidFrameRate(ok)) << ok;
    for (const char* bad : {"", "0", "-5", "abc", "1/0", "/5", "5/", "1e3", "nan", "1001"})
        EXPECT_FALSE(isValidFrameRate(bad)) << bad;
}
