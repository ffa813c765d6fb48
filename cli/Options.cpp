#include "cli/Options.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void skipBlanks(const std::string& s, size_t& pos) {
    while (pos < s.size() && isBlank(s[pos])) ++pos;
}

// Reads an optionally signed decimal integer at `pos`; fails on anything that
// is not one or does not fit 32 bits.
enum class IntRead { ok, notInteger, outOfRange };
IntRead readInt32(const std::string& s, size_t& pos, int32_t& value) {
    size_t p = pos;
    bool negative = false;
    if (p < s.size() && (s[p] == '-' || s[p] == '+')) negative = s[p++] == '-';
    const size_t digitsStart = p;
    int64_t magnitude = 0;
    bool tooLarge = false;
    while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) {
        magnitude = magnitude * 10 + (s[p] - '0');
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

// A message that quotes the command line, with its control characters (a
// newline inside an argument, say) written as escapes: every message stays
// one line, and shows what was typed.
std::string oneLine(const std::string& message) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : message) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::optional<int32_t> parseInt32(const std::string& text) {
    size_t pos = 0;
    int32_t value = 0;
    if (readInt32(text, pos, value) != IntRead::ok || pos != text.size()) return std::nullopt;
    return value;
}

std::optional<ConfigValues> parseConfigLine(const std::string& text, std::string& error) {
    static const std::string name = "Config";
    size_t pos = 0;
    skipBlanks(text, pos);
    size_t nameEnd = pos;
    while (nameEnd < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[nameEnd])) || text[nameEnd] == '_'))
        ++nameEnd;
    if (text.compare(pos, nameEnd - pos, name) != 0 || nameEnd - pos != name.size()) {
        error = "the script function must be Config, as in \"Config(0, 150, 150)\"";
        return std::nullopt;
    }
    pos = nameEnd;
    skipBlanks(text, pos);
    if (pos >= text.size() || text[pos] != '(') {
        error = "expected '(' after Config";
        return std::nullopt;
    }
    ++pos;

    int32_t values[3] = {};
    for (int i = 0; i < 3; ++i) {
        skipBlanks(text, pos);
        if (pos < text.size() && text[pos] == ')') {
            error = "Config takes 3 integer arguments, got " + std::to_string(i);
            return std::nullopt;
        }
        switch (readInt32(text, pos, values[i])) {
        case IntRead::ok: break;
        case IntRead::notInteger:
            error = "argument " + std::to_string(i + 1) + " of Config is not an integer";
            return std::nullopt;
        case IntRead::outOfRange:
            error = "argument " + std::to_string(i + 1) + " of Config is outside the 32-bit range";
            return std::nullopt;
        }
        skipBlanks(text, pos);
        const char expected = i < 2 ? ',' : ')';
        if (pos >= text.size() || text[pos] != expected) {
            if (i == 2 && pos < text.size() && text[pos] == ',')
                error = "Config takes 3 integer arguments, got more";
            else if (i < 2 && pos < text.size() && text[pos] == ')')
                error = "Config takes 3 integer arguments, got " + std::to_string(i + 1);
            else
                error = std::string("expected '") + expected + "' after argument " +
                        std::to_string(i + 1) + " of Config";
            return std::nullopt;
        }
        ++pos;
    }
    skipBlanks(text, pos);
    if (pos < text.size() && text[pos] == ';') {
        ++pos;
        skipBlanks(text, pos);
    }
    if (pos != text.size()) {
        error = "unexpected text after Config(...)";
        return std::nullopt;
    }
    return ConfigValues{values[0], values[1], values[2]};
}

std::optional<FrameSize> parseFrameSize(const std::string& text, std::string& error) {
    const size_t x = text.find_first_of("xX");
    const auto side = [&](const std::string& part, const char* what, int32_t& out) {
        const std::optional<int32_t> v = parseInt32(part);
        if (!v && part.size() > 1 && part[0] == '-' &&
            part.find_first_not_of("0123456789", 1) == std::string::npos) {
            error = std::string("--size ") + what + " must be positive";
            return false;
        }
        if (!v && !part.empty() && part.find_first_not_of("+0123456789") == std::string::npos) {
            error = std::string("--size ") + what + " is too large (at most " +
                    std::to_string(maxFrameSide) + ")";
            return false;
        }
        if (!v) {
            error = "--size must be WIDTHxHEIGHT, e.g. 1920x1080";
            return false;
        }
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
    if (slash != std::string::npos) {
        const auto num = parseInt32(text.substr(0, slash));
        const auto den = parseInt32(text.substr(slash + 1));
        return num && den && *num > 0 && *den > 0 && std::isdigit(static_cast<unsigned char>(text[0])) &&
               std::isdigit(static_cast<unsigned char>(text[slash + 1]));
    }
    if (text.empty() || text.size() > 32 ||
        text.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    return errno == 0 && end == text.c_str() + text.size() && value > 0 && value <= 1000;
}

bool isRawFramesPath(const std::string& path) {
    static const std::string ext = ".bgra";
    if (path.size() <= ext.size()) return false;
    for (size_t i = 0; i < ext.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(path[path.size() - ext.size() + i])) != ext[i])
            return false;
    return true;
}

bool isRawOutputPath(const std::string& path) {
    if (isRawFramesPath(path)) return true;
    if (!startsWith(path, "/dev/")) return false;
    const size_t slash = path.find_last_of('/');
    return path.find('.', slash) == std::string::npos;
}

bool hasSettings(const Options& o) {
    return o.configLine || o.boost || o.colourWeighting || o.focus;
}

ConfigValues applySettings(ConfigValues base, const Options& o) {
    if (o.configLine) {
        std::string ignored;
        if (const auto v = parseConfigLine(*o.configLine, ignored)) base = *v;
    }
    if (o.boost) base.boost = *o.boost;
    if (o.colourWeighting) base.colourWeighting = *o.colourWeighting;
    if (o.focus) base.focus = *o.focus;
    return base;
}

ParseResult parseOptions(const std::vector<std::string>& args) {
    Options o;
    std::vector<std::string> positional;
    bool optionsEnded = false;

    const auto fail = [](const std::string& message) { return ParseResult{std::nullopt, oneLine(message)}; };

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // "--name=value" and "--name value" are both accepted.
        std::string name = arg;
        std::optional<std::string> inlineValue;
        if (startsWith(arg, "--")) {
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                name = arg.substr(0, eq);
                inlineValue = arg.substr(eq + 1);
            }
        }
        const auto flag = [&](bool& target) {
            if (inlineValue) return false;
            target = true;
            return true;
        };
        std::string value;
        const auto takeValue = [&]() {
            if (inlineValue) {
                value = *inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) return false;
            value = args[++i];
            return true;
        };

        if (name == "--help" || name == "-h") {
            bool dummy = false;
            if (!flag(dummy)) return fail(name + " takes no value");
            o.action = Options::Action::help;
            return ParseResult{o, {}};  // help wins over anything else
        }
        if (name == "--version") {
            bool dummy = false;
            if (!flag(dummy)) return fail(name + " takes no value");
            o.action = Options::Action::version;
            continue;
        }
        if (name == "--print-config") {
            bool dummy = false;
            if (!flag(dummy)) return fail(name + " takes no value");
            if (o.action == Options::Action::run) o.action = Options::Action::printConfig;
            continue;
        }
        if (name == "--quiet" || name == "-q") {
            if (!flag(o.quiet)) return fail(name + " takes no value");
            continue;
        }

        const bool known = name == "--config" || name == "--boost" || name == "--colour-weighting" ||
                           name == "--focus" || name == "--size" || name == "--frame-rate" ||
                           name == "--preview";
        if (!known) return fail("unknown option " + name + " (see --help)");
        if (!takeValue()) return fail(name + " needs a value (see --help)");

        if (name == "--config") {
            std::string error;
            if (!parseConfigLine(value, error)) return fail("--config: " + error);
            o.configLine = value;
        } else if (name == "--boost" || name == "--colour-weighting" || name == "--focus") {
            const std::optional<int32_t> v = parseInt32(value);
            if (!v) return fail(name + " needs a 32-bit integer, got \"" + value + "\"");
            (name == "--boost" ? o.boost : name == "--focus" ? o.focus : o.colourWeighting) = *v;
        } else if (name == "--size") {
            std::string error;
            const std::optional<FrameSize> size = parseFrameSize(value, error);
            if (!size) return fail(error);
            o.size = size;
        } else if (name == "--frame-rate") {
            if (!isValidFrameRate(value))
                return fail("--frame-rate needs a positive rate such as 25 or 30000/1001, got \"" +
                            value + "\"");
            o.frameRate = value;
        } else if (name == "--preview") {
            if (value.empty()) return fail("--preview needs a file name");
            o.preview = value;
        }
    }

    if (o.action == Options::Action::version) return ParseResult{o, {}};
    if (o.action == Options::Action::printConfig) {
        if (!positional.empty()) return fail("--print-config takes no INPUT or OUTPUT");
        return ParseResult{o, {}};
    }
    if (positional.size() != 2)
        return fail(positional.size() < 2 ? "expected INPUT and OUTPUT (see --help)"
                                          : "too many arguments: expected INPUT and OUTPUT");
    o.input = positional[0];
    o.output = positional[1];
    if (o.input.empty() || o.output.empty()) return fail("INPUT and OUTPUT must not be empty");
    if (isRawFramesPath(o.input) && !o.size)
        return fail("raw input " + o.input + " needs --size WIDTHxHEIGHT");
    if (!isRawFramesPath(o.input) && o.size)
        return fail("--size applies only to raw .bgra input");
    if (!isRawFramesPath(o.input) && o.frameRate)
        return fail("--frame-rate applies only to raw .bgra input");
    return ParseResult{o, {}};
}
