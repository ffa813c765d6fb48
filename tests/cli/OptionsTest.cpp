// The command line, parsed strictly: options, script lines, frame sizes;
// the option table against --help and the manual page made from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cli/Options.h"
#include "cli/TonquillCommand.h"

namespace {

// Wraps parseConfigLine and throws away its error text; tests that check the reason call
// parseConfigLine themselves.
std::optional<ConfigValues> config(const std::string& text) {
    std::string error;
    return parseConfigLine(text, error);
}

// Takes the vector by value so each test can pass a brace list of string literals straight in.
ParseResult parse(std::vector<std::string> args) { return parseOptions(args); }

}  // namespace

// Blanks and tabs may sit around the name, brackets and commas, a leading '+' is taken, one
// trailing ';' is allowed, and both ends of the 32-bit range parse exactly.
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

// Each reason only has to appear somewhere in the error, so the message may carry more text.
// Non-decimal forms such as "2.0" or "0x10" fail where the digits stop, which is why they report a
// missing ',' rather than a bad integer.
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
        // A fresh error string each pass, so a message left by an earlier case cannot satisfy the
        // find below.
        std::string error;
        EXPECT_FALSE(parseConfigLine(c.text, error)) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << ": " << error;
    }
}

// Each side must lie from 1 to 32768, and the separator may be 'x' or 'X'; a value too far out of
// range is still reported by its sign ("must be positive") when it is negative.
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
        // The error string is shared across the loop, so it is cleared each time to keep an
        // earlier message from matching.
        error.clear();
        EXPECT_FALSE(parseFrameSize(c.text, error)) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << ": " << error;
    }
}

TEST(CommandLine, CollectsSettingsAndFiles) {
    // Mixes both value forms: "--boost=300" attached, and "--focus -7" as two words, where the
    // dash-led "-7" is still taken as the value rather than as an option.
    const ParseResult r = parse({"--config", "Config(1, 2, 3)", "--boost=300", "--focus", "-7", "--quiet",
                                 "--preview", "p.png", "in.mp4", "out.mkv"});
    ASSERT_TRUE(r.options) << r.error;
    const Options& o = *r.options;
    EXPECT_EQ(o.action, Options::Action::run);
    EXPECT_EQ(o.input, "in.mp4");
    EXPECT_EQ(o.output, "out.mkv");
    EXPECT_TRUE(o.quiet);
    EXPECT_EQ(o.preview, "p.png");
    // Trace of the call below: the base {9, 9, 9} is replaced by the line's {1, 2, 3}, then boost
    // 300 replaces the first field and focus -7 the third. Colour weighting keeps the line's 2,
    // giving {300, 2, -7}.
    EXPECT_TRUE(hasSettings(o));
    // The shorthands override what the line sets; the rest keeps the base.
    EXPECT_EQ(applySettings(ConfigValues{9, 9, 9}, o), (ConfigValues{300, 2, -7}));
    // With no settings given, applySettings hands the base back unchanged.
    const Options plain = *parse({"a.mp4", "b.mp4"}).options;
    EXPECT_FALSE(hasSettings(plain));
    EXPECT_EQ(applySettings(ConfigValues{5, 6, 7}, plain), (ConfigValues{5, 6, 7}));
    // "--" lets a file name start with a dash.
    EXPECT_EQ(parse({"--", "-in.mp4", "out.mp4"}).options->input, "-in.mp4");
}

TEST(CommandLine, TakesTheEncoderAndStreamChoices) {
    const ParseResult r = parse({"--video-stream", "1", "--video-codec=libx265", "--video-options",
                                 "crf=20:preset=slow", "--format", "matroska", "in.mp4", "out"});
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_EQ(r.options->videoStream, 1);
    EXPECT_EQ(r.options->videoCodec, "libx265");
    EXPECT_EQ(r.options->videoOptions, "crf=20:preset=slow");
    EXPECT_EQ(r.options->format, "matroska");
    // 1 and 1024 are the two ends of the accepted thread range.
    EXPECT_EQ(parse({"--threads", "1", "a.mp4", "b.mp4"}).options->threads, 1);
    EXPECT_EQ(parse({"--threads=1024", "a.mp4", "b.mp4"}).options->threads, 1024);
    const Options plain = *parse({"a.mp4", "b.mp4"}).options;
    // Each of these five converts to false when its option is absent, so an unset choice can be
    // told apart from a given one.
    EXPECT_FALSE(plain.videoStream || plain.videoCodec || plain.videoOptions || plain.format || plain.threads);

    // A backslash keeps a following ':' or '=' inside a value, and a value may be empty ("a=").
    // Refused are an empty string, a pair without '=', an empty key, an empty pair from a leading,
    // trailing or doubled ':', and a trailing lone backslash.
    for (const char* ok : {"crf=20", "crf=20:preset=slow", "x264-params=keyint=60\\:min-keyint=30", "a=", "a\\=b=c"})
        EXPECT_TRUE(isValidVideoOptions(ok)) << ok;
    for (const char* bad : {"", "crf", "=20", "crf=20:", ":crf=20", "crf=20::preset=slow", "a=1:b", "a\\"})
        EXPECT_FALSE(isValidVideoOptions(bad)) << bad;
}

TEST(CommandLine, ActionsWithoutFiles) {
    EXPECT_EQ(parse({"--help"}).options->action, Options::Action::help);
    // --help is the result even with a stray file before it and an unknown option after it.
    EXPECT_EQ(parse({"in", "--help", "--bogus"}).options->action, Options::Action::help);
    EXPECT_EQ(parse({"--version"}).options->action, Options::Action::version);
    // --print-config needs no files yet still records the other settings given with it.
    const ParseResult print = parse({"--boost", "5", "--print-config"});
    ASSERT_TRUE(print.options);
    EXPECT_EQ(print.options->action, Options::Action::printConfig);
    EXPECT_EQ(print.options->boost, 5);
}

// Every case must fail with its reason somewhere in the message, and the message must stay on one
// line.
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
        {{"--video-stream", "-1", "a.mp4", "b.mp4"}, "--video-stream needs the number of a video stream"},
        {{"--video-stream", "first", "a.mp4", "b.mp4"}, "--video-stream needs"},
        {{"--video-codec", "", "a.mp4", "b.mp4"}, "--video-codec needs a name"},
        {{"--format=", "a.mp4", "b"}, "--format needs a name"},
        {{"--video-options", "crf", "a.mp4", "b.mp4"}, "--video-options needs key=value pairs"},
        {{"--threads", "0", "a.mp4", "b.mp4"}, "--threads needs a number of threads from 1 to 1024, got \"0\""},
        {{"--threads", "-2", "a.mp4", "b.mp4"}, "--threads needs a number of threads from 1"},
        {{"--threads", "two", "a.mp4", "b.mp4"}, "--threads needs a number of threads from 1"},
        {{"--threads", "1025", "a.mp4", "b.mp4"}, "--threads needs a number of threads from 1"},
        {{"--threads", "99999999999", "a.mp4", "b.mp4"}, "--threads needs a number of threads from 1"},
        {{"--threads=", "a.mp4", "b.mp4"}, "--threads needs a number of threads from 1"},
        // Options for another kind of input or output are refused, not ignored.
        {{"--video-stream", "1", "--size", "8x8", "a.bgra", "b.mp4"}, "--video-stream applies only to clip"},
        {{"--video-codec", "libx264", "a.mp4", "b.bgra"}, "--video-codec applies only to clip or image output"},
        {{"--video-options", "crf=1", "a.mp4", "/dev/stdout"}, "--video-options applies only to clip"},
        {{"--format", "mp4", "a.mp4", "b.BGRA"}, "--format applies only to clip"},
        // Typed text is quoted with its control characters as escapes.
        {{"--bo\nost", "a", "b"}, "unknown option --bo\\nost"},
        {{"--focus", "1\r\n2\x7f", "a", "b"}, "got \"1\\r\\n2\\x7F\""},
    };
    for (const auto& c : cases) {
        const ParseResult r = parse(c.args);
        EXPECT_FALSE(r.options) << c.reason;
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;
        // One-line errors are what the escaped control characters in the last two cases depend on.
        EXPECT_EQ(r.error.find('\n'), std::string::npos);
    }
}

TEST(CommandLine, RecognisesRawFramesAndRates) {
    // The extension match ignores case, needs a non-empty stem before it and must be the last
    // extension.
    EXPECT_TRUE(isRawFramesPath("a.bgra"));
    EXPECT_TRUE(isRawFramesPath("dir/A.BGRA"));
    EXPECT_FALSE(isRawFramesPath(".bgra"));
    EXPECT_FALSE(isRawFramesPath("a.bgra.mp4"));
    // A rate is a positive decimal or a N/D fraction with both parts present and D non-zero;
    // exponents, "nan" and a plain 1001 are refused.
    for (const char* ok : {"25", "29.97", "30000/1001", "1"}) EXPECT_TRUE(isValidFrameRate(ok)) << ok;
    for (const char* bad : {"", "0", "-5", "abc", "1/0", "/5", "5/", "1e3", "nan", "1001"})
        EXPECT_FALSE(isValidFrameRate(bad)) << bad;
}

// ---------------------------------------------------------------------------
// The option table, --help and the manual page

namespace {

// Words of a shell command line: blanks separate them, double quotes keep
// blanks inside one.
std::vector<std::string> shellWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, inWord = false;
    for (const char c : line) {
        // A quote toggles quoting and also marks a word as started, so "" on its own yields an
        // empty word. No backslash escapes are handled.
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (c == ' ' && !quoted) {
            // Runs of blanks outside quotes give no empty words, because a word is pushed only
            // once something has started it.
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // Flushes the last word, which has no blank after it.
    if (inWord) words.push_back(word);
    return words;
}

// The manual page's text with roff's escapes and font changes undone.
std::string plainManualPage() {
    // Undoes "\-" to '-', "\e" to a backslash, drops the \fB, \fI and \fR font changes, and drops
    // the zero-width "\&".
    std::string page = manualPage();
    std::string out;
    for (size_t i = 0; i < page.size(); ++i) {
        if (page.compare(i, 2, "\\-") == 0) {
            out += '-';
            ++i;
        } else if (page.compare(i, 2, "\\e") == 0) {
            out += '\\';
            ++i;
        } else if (page.compare(i, 3, "\\fB") == 0 || page.compare(i, 3, "\\fI") == 0 ||
                   page.compare(i, 3, "\\fR") == 0) {
            // Together with the loop's own ++i this skips all three characters of the font change.
            i += 2;
        } else if (page.compare(i, 2, "\\&") == 0) {
            ++i;
        } else {
            out += page[i];
        }
    }
    return out;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Text with each line break and the indent after it turned into one blank,
// as wrapped text reads.
std::string flowed(const std::string& text) {
    // For example "a\n    b" becomes "a b", so a phrase the wrapping split across lines can still
    // be found.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') {
            out += text[i];
            continue;
        }
        out += ' ';
        while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
    }
    return out;
}

}  // namespace

// Each example is split into words and the leading program name removed. The first word must start
// with the option's name (which covers "--boost=5"), equal its alias, or the name must appear
// somewhere. Raw-group options get "--size 4x4" (unless they are --size) and a .bgra input. The
// three actions that take no files get none, since --print-config refuses them.
TEST(OptionTable, EveryExampleIsAValidUseOfItsOption) {
    // Each example, with files of the kind its option applies to, parses
    // and sets what it names.
    for (const OptionInfo& option : optionTable()) {
        SCOPED_TRACE(option.example);
        std::vector<std::string> args = shellWords(option.example);
        if (!args.empty() && args[0] == "tonquill") args.erase(args.begin());
        ASSERT_FALSE(args.empty());
        EXPECT_EQ(args[0].rfind(option.name, 0) == 0 || (!option.alias.empty() && args[0] == option.alias) ||
                      std::find(args.begin(), args.end(), option.name) != args.end(),
                  true);
        if (option.group == OptionGroup::raw) {
            if (option.name != "--size") args.insert(args.end(), {"--size", "4x4"});
            args.insert(args.end(), {"in.bgra", "out.mkv"});
        } else if (option.name != "--print-config" && option.name != "--help" && option.name != "--version") {
            args.insert(args.end(), {"in.mp4", "out.mkv"});
        }
        const ParseResult r = parseOptions(args);
        EXPECT_TRUE(r.options) << r.error;
    }
}

TEST(OptionTable, SettingsTakeTheirNamesAndDefaultsFromTheEnginesTable) {
    // Each engine setting is matched to its option by meaning, and the option's shown default must
    // be that setting's default written in decimal.
    for (const SettingInfo* setting : allSettings) {
        const auto option = std::find_if(optionTable().begin(), optionTable().end(), [&](const OptionInfo& o) {
            return o.meaning == setting->meaning;
        });
        ASSERT_NE(option, optionTable().end()) << setting->name;
        EXPECT_EQ(option->defaultValue, std::to_string(setting->defaultValue)) << setting->name;
        // The option sets that setting and no other.
        const Options o = *parse({option->name, "77", "a.mp4", "b.mp4"}).options;
        ConfigValues expected;
        (setting == &boostSetting ? expected.boost
         : setting == &focusSetting ? expected.focus
                                     : expected.colourWeighting) = 77;
        EXPECT_EQ(applySettings(ConfigValues{}, o), expected) << option->name;
    }
    // The field order of ConfigValues is boost, colour weighting, focus.
    EXPECT_EQ(ConfigValues{}, (ConfigValues{boostSetting.defaultValue, colourWeightingSetting.defaultValue,
                                            focusSetting.defaultValue}));
}

TEST(OptionTable, HelpAndManualPageShowEveryOptionAsTheTableHasIt) {
    const std::string help = helpText();
    const std::string page = plainManualPage();
    for (const OptionInfo& option : optionTable()) {
        SCOPED_TRACE(option.name);
        // As --help writes it, for example "--name, ALIAS VALUE", indented two blanks and followed
        // by a blank or a line end.
        const std::string written = option.name + (option.alias.empty() ? "" : ", " + option.alias) +
                                    (option.value.empty() ? "" : " " + option.value);
        EXPECT_TRUE(contains(help, "\n  " + written + " ") || contains(help, "\n  " + written + "\n")) << help;
        // The example and the default are looked for in the flowed help, because wrapping may
        // break them across lines.
        EXPECT_TRUE(contains(flowed(help), "e.g. " + option.example));
        // The manual page is searched after plainManualPage strips its escapes, so "\-\-boost"
        // matches "--boost".
        EXPECT_TRUE(contains(page, option.name));
        EXPECT_TRUE(contains(page, "e.g. " + option.example));
        if (!option.defaultValue.empty()) {
            EXPECT_TRUE(contains(flowed(help), "(default: " + option.defaultValue + ")"));
            EXPECT_TRUE(contains(page, "(default: " + option.defaultValue + ")"));
        }
    }
    // Nothing in either that the table lacks, and --help fits a terminal.
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        // Lines beginning "  -" are option lines. Their name runs to the first blank or comma and
        // must be a name in the table.
        EXPECT_LE(line.size(), 79u) << line;
        if (line.rfind("  -", 0) != 0) continue;
        const std::string name = line.substr(2, line.find_first_of(" ,", 2) - 2);
        EXPECT_TRUE(std::any_of(optionTable().begin(), optionTable().end(),
                                [&](const OptionInfo& o) { return o.name == name; }))
            << name;
    }
    std::istringstream manual(manualPage());
    for (std::string line; std::getline(manual, line);) {
        // In the manual page, the line after ".TP" is the option's tag. It opens with "\fB", and
        // the name runs to the following "\fR".
        if (line.rfind(".TP", 0) != 0 || !std::getline(manual, line)) continue;
        std::string name = line.substr(3, line.find("\\fR") - 3);  // after "\fB"
        // Erasing only the backslash turns each "\-" into a plain '-' for comparison with the
        // table.
        for (size_t at; (at = name.find("\\-")) != std::string::npos;) name.erase(at, 1);
        EXPECT_TRUE(std::any_of(optionTable().begin(), optionTable().end(),
                                [&](const OptionInfo& o) { return o.name == name; }))
            << name;
    }
}

// The phrases are sought in the flowed help, since any of them may be wrapped. The manual page
// must also carry a FAILURES section heading.
TEST(OptionTable, HelpSaysWhatHappensOnFailureAndThatRunsRepeat) {
    const std::string help = helpText();
    for (const char* said : {"same bytes every time", "OUTPUT appears only when the whole run succeeds",
                             "naming that frame, and nothing is written", "Exit status"})
        EXPECT_TRUE(contains(flowed(help), said)) << said;
    EXPECT_TRUE(contains(plainManualPage(), ".SH \"FAILURES\""));
}
