/*
 * Parses tonquill's command line into Options. The option table pairs each option's name, alias,
 * value form, group, help text and example with a take function that checks and stores its value;
 * --help and the manual page are made from the same table. parseOptions walks the arguments, sends
 * each option through takeOption, which looks it up by name or alias, and collects the rest as
 * positionals. After the loop, checkRun requires exactly two non-empty positionals and refuses
 * options that the input or output kind does not use. The parsers for integers, Config(...) lines,
 * frame sizes, frame rates and encoder options are public, as is applySettings.
 */
#include "cli/Options.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "cli/FilePaths.h"
#include "cli/MessageText.h"

namespace {

// The fastest frame rate accepted, in frames a second, and the longest
// decimal that gives one.
constexpr double maxFrameRate = 1000;
constexpr size_t maxFrameRateLength = 32;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void skipBlanks(const std::string& s, size_t& pos) {
    while (pos < s.size() && isBlank(s[pos])) ++pos;
}

// Reads an optionally signed decimal integer at `pos`; fails on anything that
// is not one or does not fit 32 bits.
enum class IntRead { ok, notInteger, outOfRange };
// Leaves pos and value unchanged unless it returns ok; blanks are not skipped, and a sign without
// digits is notInteger.
IntRead readInt32(const std::string& s, size_t& pos, int32_t& value) {
    size_t p = pos;
    bool negative = false;
    if (p < s.size() && (s[p] == '-' || s[p] == '+')) negative = s[p++] == '-';
    const size_t digitsStart = p;
    int64_t magnitude = 0;
    bool tooLarge = false;
    while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) {
        magnitude = magnitude * 10 + (s[p] - '0');
        // Capping at 2^31 lets "-2147483648" fit once it is negated, while "2147483648" and longer
        // numbers are outOfRange.
        if (magnitude > (int64_t{1} << 31)) {
            tooLarge = true;
            magnitude = int64_t{1} << 31;  // keeps reading the digits without overflow
        }
        ++p;
    }
    if (p == digitsStart) return IntRead::notInteger;
    const int64_t signedValue = negative ? -magnitude : magnitude;
    if (tooLarge || signedValue > std::numeric_limits<int32_t>::max() ||
        signedValue < std::numeric_limits<int32_t>::min())
        return IntRead::outOfRange;
    value = static_cast<int32_t>(signedValue);
    pos = p;
    return IntRead::ok;
}

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// The script line of the filter's defaults, as an example of the form.
std::string defaultConfigLine() {
    // The example follows ConfigValues' default members.
    const ConfigValues defaults;
    return "Config(" + std::to_string(defaults.boost) + ", " + std::to_string(defaults.colourWeighting) + ", " +
           std::to_string(defaults.focus) + ")";
}

// The parts of a script line, each read at `pos` and stepping past it.
bool readConfigName(const std::string& text, size_t& pos, std::string& error) {
    static const std::string name = "Config";
    skipBlanks(text, pos);
    size_t nameEnd = pos;
    // Reading the whole identifier first makes "Configure(" and "config(" fail; the match is exact
    // and case-sensitive.
    while (nameEnd < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[nameEnd])) || text[nameEnd] == '_'))
        ++nameEnd;
    if (text.compare(pos, nameEnd - pos, name) != 0 || nameEnd - pos != name.size()) {
        error = "the script function must be Config, as in \"" + defaultConfigLine() + "\"";
        return false;
    }
    pos = nameEnd;
    skipBlanks(text, pos);
    if (pos >= text.size() || text[pos] != '(') {
        error = "expected '(' after Config";
        return false;
    }
    ++pos;
    return true;
}

// What is wrong where argument `index` (from 0) should be followed by
// `expected`.
std::string separatorError(const std::string& text, size_t pos, int index, char expected) {
    // '\0' stands for the end of text. "Config(1, 2, 3, 4)" stops after argument 3 at ',' and
    // gives "got more"; "Config(1, 2)" stops after argument 2 at ')' and gives "got 2".
    const char found = pos < text.size() ? text[pos] : '\0';
    if (index == 2 && found == ',') return "Config takes 3 integer arguments, got more";
    if (index < 2 && found == ')') return "Config takes 3 integer arguments, got " + std::to_string(index + 1);
    return std::string("expected '") + expected + "' after argument " + std::to_string(index + 1) + " of Config";
}

// Argument `index` (from 0) and the ',' or ')' after it.
bool readConfigArgument(const std::string& text, size_t& pos, int index, int32_t& value, std::string& error) {
    skipBlanks(text, pos);
    // A ')' where an argument should start gives the count so far: "Config()" gives "got 0", and
    // "Config(1, )" gives "got 1".
    if (pos < text.size() && text[pos] == ')') {
        error = "Config takes 3 integer arguments, got " + std::to_string(index);
        return false;
    }
    const IntRead read = readInt32(text, pos, value);
    if (read != IntRead::ok) {
        error = "argument " + std::to_string(index + 1) + " of Config " +
                (read == IntRead::notInteger ? "is not an integer" : "is outside the 32-bit range");
        return false;
    }
    skipBlanks(text, pos);
    // The first two arguments end in ',', the third in ')'.
    const char expected = index < 2 ? ',' : ')';
    if (pos >= text.size() || text[pos] != expected) {
        error = separatorError(text, pos, index, expected);
        return false;
    }
    ++pos;
    return true;
}

// Blanks, one optional ';', blanks, and nothing else.
bool readConfigEnd(const std::string& text, size_t pos, std::string& error) {
    // pos is taken by value because nothing reads past this point; trailing blanks pass, but
    // "Config(1, 2, 3);;" fails.
    skipBlanks(text, pos);
    if (pos < text.size() && text[pos] == ';') {
        ++pos;
        skipBlanks(text, pos);
    }
    if (pos == text.size()) return true;
    error = "unexpected text after Config(...)";
    return false;
}

// ---------------------------------------------------------------------------
// How each option takes its value

bool setAction(Options& o, Options::Action action) {
    // --help wins over everything; --version over --print-config.
    if (o.action == Options::Action::help) return true;
    // Trace: --version then --print-config keeps version; --print-config then --version sets
    // version, since only printConfig is held back.
    if (action == Options::Action::printConfig && o.action != Options::Action::run) return true;
    o.action = action;
    return true;
}

// Flag options always get an empty value, because takeOption refuses a value for them.
bool takeHelp(Options& o, const std::string&, const std::string&, std::string&) {
    return setAction(o, Options::Action::help);
}
bool takeVersion(Options& o, const std::string&, const std::string&, std::string&) {
    return setAction(o, Options::Action::version);
}
bool takePrintConfig(Options& o, const std::string&, const std::string&, std::string&) {
    return setAction(o, Options::Action::printConfig);
}
bool takeQuiet(Options& o, const std::string&, const std::string&, std::string&) {
    o.quiet = true;
    return true;
}
bool takeForce(Options& o, const std::string&, const std::string&, std::string&) {
    o.force = true;
    return true;
}

// The text as typed is stored, not the parsed values; applySettings parses it again when the
// settings are combined. A failure message gets "--config: " in front.
bool takeConfig(Options& o, const std::string&, const std::string& value, std::string& error) {
    if (!parseConfigLine(value, error)) {
        error = "--config: " + error;
        return false;
    }
    o.configLine = value;
    return true;
}

// Any 32-bit integer is taken, even one outside the dialog's range; name is the option as typed. A
// repeated option keeps its last value, as with the other value-taking functions here.
template <std::optional<int32_t> Options::*setting>
bool takeSetting(Options& o, const std::string& name, const std::string& value, std::string& error) {
    const std::optional<int32_t> v = parseInt32(value);
    if (!v) {
        error = name + " needs a 32-bit integer, got \"" + value + "\"";
        return false;
    }
    o.*setting = *v;
    return true;
}

bool takeSize(Options& o, const std::string&, const std::string& value, std::string& error) {
    // On failure o.size becomes empty, and parseFrameSize has already filled error.
    o.size = parseFrameSize(value, error);
    return o.size.has_value();
}

bool takeFrameRate(Options& o, const std::string&, const std::string& value, std::string& error) {
    if (!isValidFrameRate(value)) {
        error = "--frame-rate needs a positive rate such as 25 or 30000/1001, got \"" + value + "\"";
        return false;
    }
    o.frameRate = value;
    return true;
}

bool takeVideoStream(Options& o, const std::string&, const std::string& value, std::string& error) {
    const std::optional<int32_t> v = parseInt32(value);
    // Streams count from 0, so 0 is accepted; only negatives and non-integers are refused.
    if (!v || *v < 0) {
        error = "--video-stream needs the number of a video stream, counting from 0, got \"" + value + "\"";
        return false;
    }
    o.videoStream = *v;
    return true;
}

bool takeThreads(Options& o, const std::string&, const std::string& value, std::string& error) {
    const std::optional<int32_t> v = parseInt32(value);
    if (!v || *v < 1 || *v > maxThreads) {
        error = "--threads needs a number of threads from 1 to " + std::to_string(maxThreads) + ", got \"" +
                value + "\"";
        return false;
    }
    o.threads = *v;
    return true;
}

bool takeVideoOptions(Options& o, const std::string&, const std::string& value, std::string& error) {
    if (!isValidVideoOptions(value)) {
        error = "--video-options needs key=value pairs separated by ':', e.g. crf=20:preset=slow, got \"" +
                value + "\"";
        return false;
    }
    o.videoOptions = value;
    return true;
}

// A value that must not be empty: `what` is what it names.
template <std::optional<std::string> Options::*field>
bool takeName(Options& o, const std::string& name, const std::string& value, std::string& error) {
    if (value.empty()) {
        // Only --preview's message speaks of a file name; "--format=" and "--video-codec=" give
        // "needs a name".
        error = name + " needs " + (field == &Options::preview ? "a file name" : "a name");
        return false;
    }
    o.*field = value;
    return true;
}

// "--colour-weighting" for the setting named "colourWeighting".
std::string optionNameOf(const SettingInfo& setting) {
    std::string name = "--";
    // Each capital becomes '-' and its lower case; "boost" gives "--boost".
    for (const char* c = setting.name; *c; ++c) {
        if (std::isupper(static_cast<unsigned char>(*c))) {
            name += '-';
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        } else {
            name += *c;
        }
    }
    return name;
}

OptionInfo settingOption(const SettingInfo& setting, const char* example,
                         bool (*apply)(Options&, const std::string&, const std::string&, std::string&)) {
    // Setting options have no alias and the value form "N", are shown in every build, and take
    // their meaning and default from the SettingInfo; the example gets the option's name in front,
    // e.g. "--boost 300".
    return OptionInfo{optionNameOf(setting), "", "N", OptionGroup::settings, setting.meaning,
                      std::to_string(setting.defaultValue), optionNameOf(setting) + " " + example, false, apply};
}

std::vector<OptionInfo> makeOptionTable() {
    const std::string noDefault;
    // Table order is the order within each group in --help and the manual page; names and aliases
    // must all differ, because findOption returns the first match.
    return {
        {"--config", "", "\"Config(B, C, F)\"", OptionGroup::settings,
         "the host's script line for the filter: boost, colour weighting and focus", noDefault,
         "--config \"Config(300, 150, 150)\"", false, takeConfig},
        settingOption(boostSetting, "300", takeSetting<&Options::boost>),
        settingOption(colourWeightingSetting, "0", takeSetting<&Options::colourWeighting>),
        settingOption(focusSetting, "300", takeSetting<&Options::focus>),
        {"--print-config", "", "", OptionGroup::settings,
         "print the script line for these settings, as the host would save it, and exit", noDefault,
         "tonquill --boost 200 --print-config", false, takePrintConfig},

        {"--video-stream", "", "N", OptionGroup::clips,
         "which video stream of INPUT to filter, counting its video streams from 0; the others are copied "
         "unfiltered where the container takes them",
         std::to_string(defaultVideoStream), "--video-stream 1", true, takeVideoStream},
        {"--video-codec", "", "NAME", OptionGroup::clips,
         "the encoder of OUTPUT's video, by its FFmpeg name (ffmpeg -encoders lists them)",
         "chosen by OUTPUT's format", "--video-codec libx265", true, takeName<&Options::videoCodec>},
        {"--video-options", "", "KEY=VALUE:...", OptionGroup::clips,
         "options given to the video encoder, pairs separated by ':' (write \\: for a ':' in a value)", noDefault,
         "--video-options crf=20:preset=slow", true, takeVideoOptions},
        {"--format", "", "NAME", OptionGroup::clips,
         "OUTPUT's container, by its FFmpeg name (ffmpeg -formats lists them), for a name whose extension "
         "does not tell it",
         "from OUTPUT's extension", "--format matroska", true, takeName<&Options::format>},
        {"--preview", "", "FILE.png", OptionGroup::clips,
         "also write the middle frame before and after, side by side, with the frame's tone curve", noDefault,
         "--preview before-after.png", true, takeName<&Options::preview>},

        {"--size", "", "WIDTHxHEIGHT", OptionGroup::raw,
         "the frames' geometry, required for raw .bgra input; each side from 1 to " +
             std::to_string(maxFrameSide),
         noDefault, "--size 1920x1080", false, takeSize},
        {"--frame-rate", "", "R", OptionGroup::raw,
         "the frame rate of a clip made from raw input, a number or a fraction", defaultFrameRate,
         "--frame-rate 30000/1001", false, takeFrameRate},

        {"--threads", "", "N", OptionGroup::general,
         "1 runs reading, filtering and writing in turn on one thread; 2 or more runs them side by side on "
         "three threads, frame after frame in order, with the same output byte for byte (the encoders' and "
         "decoders' own threads are as they choose; the Windows build runs them in turn)",
         "the machine's cores", "--threads 1", false, takeThreads},
        {"--quiet", "-q", "", OptionGroup::general,
         "no progress line and no notes (the progress line is shown on a terminal for inputs of more than "
         "one frame)",
         noDefault, "--quiet", false, takeQuiet},
        {"--force", "-f", "", OptionGroup::general,
         "replace OUTPUT and the --preview picture even where they are write-protected (see Files)",
         noDefault, "--force", false, takeForce},
        {"--help", "-h", "", OptionGroup::general, "print this text and exit", noDefault, "--help", false, takeHelp},
        {"--version", "", "", OptionGroup::general, "print the filter's name and version and exit", noDefault,
         "--version", false, takeVersion},
    };
}

const OptionInfo* findOption(const std::string& name) {
    for (const OptionInfo& option : optionTable())
        if (option.name == name || (!option.alias.empty() && option.alias == name)) return &option;
    return nullptr;
}

// Takes the option at args[i] (and its value, stepping `i` past it).
bool takeOption(const std::vector<std::string>& args, size_t& i, Options& o, std::string& error) {
    const std::string& arg = args[i];
    // "--name=value" and "--name value" are both accepted.
    const size_t eq = startsWith(arg, "--") ? arg.find('=') : std::string::npos;
    const std::string name = arg.substr(0, eq);
    const OptionInfo* option = findOption(name);
    if (!option) {
        error = "unknown option " + name + " (see --help)";
        return false;
    }
    if (option->value.empty()) {
        // A flag given "=value" is refused, even an empty one as in "--quiet=".
        if (eq == std::string::npos) return option->apply(o, name, std::string(), error);
        error = name + " takes no value";
        return false;
    }
    // "--boost=" passes an empty value, which the take function then judges.
    if (eq != std::string::npos) return option->apply(o, name, arg.substr(eq + 1), error);
    if (i + 1 >= args.size()) {
        error = name + " needs a value (see --help)";
        return false;
    }
    // The next argument is the value even when it starts with '-', so "--boost -5" sets -5; i then
    // points at the value, and the caller's ++i steps past it.
    return option->apply(o, name, args[++i], error);
}

// Options that only some inputs or outputs use: given for another, they are
// refused rather than ignored.
std::string inapplicableOption(const Options& o) {
    const bool rawIn = isRawInput(o), rawOut = isRawOutput(o);
    // The rules are checked in order and the first that applies gives the message; "-" as INPUT
    // counts as raw only with --size, so --video-stream with "-" and --size is refused.
    const struct {
        bool given;
        const char* message;
    } rules[] = {
        {!rawIn && o.size.has_value(), "--size applies only to raw .bgra input"},
        {!rawIn && o.frameRate.has_value(), "--frame-rate applies only to raw .bgra input"},
        {rawIn && o.videoStream.has_value(), "--video-stream applies only to clip or image input"},
        {rawOut && o.videoCodec.has_value(), "--video-codec applies only to clip or image output"},
        {rawOut && o.videoOptions.has_value(), "--video-options applies only to clip or image output"},
        {rawOut && o.format.has_value() && !isStandardStream(o.output),
         "--format applies only to clip or image output"},
    };
    for (const auto& rule : rules)
        if (rule.given) return rule.message;
    return {};
}

// What a command line that runs the filter must hold besides its options.
std::string checkRun(Options& o, const std::vector<std::string>& positional) {
    if (positional.size() != 2)
        return positional.size() < 2 ? "expected INPUT and OUTPUT (see --help)"
                                     : "too many arguments: expected INPUT and OUTPUT";
    // Stored before the checks, because isRawInput and isRawOutput in inapplicableOption read them
    // from o.
    o.input = positional[0];
    o.output = positional[1];
    if (o.input.empty() || o.output.empty()) return "INPUT and OUTPUT must not be empty";
    // Only a .bgra name needs --size here; "-" without --size is read as a clip.
    if (isRawFramesPath(o.input) && !o.size) return "raw input " + o.input + " needs --size WIDTHxHEIGHT";
    return inapplicableOption(o);
}

}  // namespace

const std::vector<OptionInfo>& optionTable() {
    // Built once, on first use, so the pointers findOption returns stay valid afterwards.
    static const std::vector<OptionInfo> table = makeOptionTable();
    return table;
}

std::optional<int32_t> parseInt32(const std::string& text) {
    size_t pos = 0;
    int32_t value = 0;
    // The whole text must be the integer: "+5" and "-0" pass, while " 5", "5 " and "" fail.
    if (readInt32(text, pos, value) != IntRead::ok || pos != text.size()) return std::nullopt;
    return value;
}

// "  Config(150, 0, 300) ;" gives {150, 0, 300}; blanks may surround every token and one ';' may
// end the line, and error names the first thing that failed.
std::optional<ConfigValues> parseConfigLine(const std::string& text, std::string& error) {
    size_t pos = 0;
    int32_t values[3] = {};
    if (!readConfigName(text, pos, error)) return std::nullopt;
    for (int i = 0; i < 3; ++i)
        if (!readConfigArgument(text, pos, i, values[i], error)) return std::nullopt;
    if (!readConfigEnd(text, pos, error)) return std::nullopt;
    return ConfigValues{values[0], values[1], values[2]};
}

std::optional<FrameSize> parseFrameSize(const std::string& text, std::string& error) {
    // Splits at the first 'x' or 'X': "1920x1080" gives 1920 and 1080, while "1920x1080x2" leaves
    // "1080x2" as the height, which fails the format check.
    const size_t x = text.find_first_of("xX");
    const auto side = [&](const std::string& part, const char* what, int32_t& out) {
        const std::optional<int32_t> v = parseInt32(part);
        // A minus sign followed by digits that do not fit 32 bits, as in "-99999999999", still
        // reads as not positive.
        if (!v && part.size() > 1 && part[0] == '-' &&
            part.find_first_not_of("0123456789", 1) == std::string::npos) {
            error = std::string("--size ") + what + " must be positive";
            return false;
        }
        // Digits that do not fit 32 bits read as too large, without the number in the message,
        // e.g. "99999999999x10".
        if (!v && !part.empty() && part.find_first_not_of("+0123456789") == std::string::npos) {
            error = std::string("--size ") + what + " is too large (at most " +
                    std::to_string(maxFrameSide) + ")";
            return false;
        }
        if (!v) {
            error = "--size must be WIDTHxHEIGHT, e.g. 1920x1080";
            return false;
        }
        // A side that parses, as in "0x10" or "-5x10", is checked for sign before size.
        if (*v <= 0) {
            error = std::string("--size ") + what + " must be positive";
            return false;
        }
        if (*v > maxFrameSide) {
            error = std::string("--size ") + what + " " + std::to_string(*v) +
                    " is too large (at most " + std::to_string(maxFrameSide) + ")";
            return false;
        }
        out = *v;
        return true;
    };
    if (x == std::string::npos) {
        error = "--size must be WIDTHxHEIGHT, e.g. 1920x1080";
        return std::nullopt;
    }
    FrameSize size;
    if (!side(text.substr(0, x), "width", size.width) ||
        !side(text.substr(x + 1), "height", size.height))
        return std::nullopt;
    return size;
}

bool isValidFrameRate(const std::string& text) {
    // A positive decimal, or a fraction of two positive integers.
    const size_t slash = text.find('/');
    // A fraction needs both parts to be positive 32-bit integers that start with a digit, so
    // "30000/1001" passes and "+30/1" or "30/+1" fail.
    if (slash != std::string::npos) {
        const auto num = parseInt32(text.substr(0, slash));
        const auto den = parseInt32(text.substr(slash + 1));
        return num && den && *num > 0 && *den > 0 && std::isdigit(static_cast<unsigned char>(text[0])) &&
               std::isdigit(static_cast<unsigned char>(text[slash + 1]));
    }
    // Only digits and dots, at most 32 characters: signs, exponents and blanks are refused before
    // strtod.
    if (text.empty() || text.size() > maxFrameRateLength ||
        text.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // strtod must consume the whole text, so "1.2.3" and "." fail, and errno catches a range
    // failure; "0" and anything above 1000 fail, while 1000 itself passes.
    return errno == 0 && end == text.c_str() + text.size() && value > 0 && value <= maxFrameRate;
}

bool isRawFramesPath(const std::string& path) {
    static const std::string ext = ".bgra";
    // At least one character must come before the suffix, so ".bgra" alone is not raw; case is
    // ignored, so "clip.BGRA" is raw.
    if (path.size() <= ext.size()) return false;
    for (size_t i = 0; i < ext.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(path[path.size() - ext.size() + i])) != ext[i])
            return false;
    return true;
}

bool isRawOutputPath(const std::string& path) {
    if (isRawFramesPath(path)) return true;
    // A name under /dev/ is raw output when its last part has no '.': "/dev/stdout" and
    // "/dev/fd/3" are, "/dev/shm/x.mp4" is not.
    if (!startsWith(path, "/dev/")) return false;
    const size_t slash = path.find_last_of('/');
    return path.find('.', slash) == std::string::npos;
}

bool isRawInput(const Options& o) {
    // Standard input is raw only when --size is given.
    return isRawFramesPath(o.input) || (isStandardStream(o.input) && o.size.has_value());
}

bool isRawOutput(const Options& o) {
    // Standard output is raw unless --format names a container for it.
    if (isStandardStream(o.output)) return !o.format.has_value();
    return isRawOutputPath(o.output);
}

bool hasSettings(const Options& o) {
    return o.configLine || o.boost || o.colourWeighting || o.focus;
}

ConfigValues applySettings(ConfigValues base, const Options& o) {
    // The --config line replaces all three values first, then each shorthand overrides its own
    // whatever its place on the command line: defaults with --boost 200 --config "Config(150, 0,
    // 300)" give {200, 0, 300}. A line that fails to parse leaves base as it is; takeConfig has
    // already refused such lines.
    if (o.configLine) {
        std::string ignored;
        if (const auto v = parseConfigLine(*o.configLine, ignored)) base = *v;
    }
    if (o.boost) base.boost = *o.boost;
    if (o.colourWeighting) base.colourWeighting = *o.colourWeighting;
    if (o.focus) base.focus = *o.focus;
    return base;
}

bool isValidVideoOptions(const std::string& text) {
    // Each pair: a key of at least one character before an unescaped '=',
    // then a value up to the next unescaped ':'.
    bool inKey = true;
    size_t keyLength = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            // A trailing backslash escapes nothing and fails.
            if (++i == text.size()) return false;
            keyLength += inKey;
        } else if (c == '=' && inKey) {
            if (keyLength == 0) return false;
            inKey = false;
        } else if (c == ':') {
            if (inKey) return false;
            inKey = true;
            keyLength = 0;
        } else {
            keyLength += inKey;
        }
    }
    return !inKey;
}

ParseResult parseOptions(const std::vector<std::string>& args) {
    Options o;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    // Every failure message goes through oneLine, so names with control characters stay on one
    // line.
    const auto fail = [](const std::string& message) { return ParseResult{std::nullopt, oneLine(message)}; };

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Arguments shorter than two characters or not starting with '-' are positional, so "-"
        // itself is INPUT or OUTPUT; after "--", every argument is positional.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else {
            std::string error;
            if (!takeOption(args, i, o, error)) return fail(error);
            // Help returns as soon as it is taken, so later arguments are not checked; earlier
            // ones already were.
            if (o.action == Options::Action::help) return ParseResult{o, {}};  // help wins over anything else
        }
    }

    std::string error;
    // Positionals are checked only for printConfig and run; --version accepts them and ignores
    // them.
    if (o.action == Options::Action::printConfig && !positional.empty())
        error = "--print-config takes no INPUT or OUTPUT";
    else if (o.action == Options::Action::run)
        error = checkRun(o, positional);
    if (!error.empty()) return fail(error);
    return ParseResult{o, {}};
}
