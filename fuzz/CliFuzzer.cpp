// Fuzz target for the command-line host's parsing: any argument list, and
// every argument also as a --config line, an integer, a --size value, a
// frame rate and encoder options. Nothing may crash; every answer is a result or a one-line error;
// what a parser accepts must be what it claims to be; and the script line
// that the module writes for a --config line's values reads back the same.
//
// Input: the arguments, separated by zero bytes.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/Options.h"
#include "hostkit/StandInHost.h"

namespace {

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "command-line fuzz check failed: %s\n", what);
    std::abort();
}

std::vector<std::string> argumentsOf(const uint8_t* data, size_t size) {
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.emplace_back();
        } else {
            args.back().push_back(static_cast<char>(data[i]));
        }
    }
    return args;
}

// The line that the module saves for `values`: an instance in the stand-in
// host, configured as the host replays a script, asked for its line. The
// module stays loaded for the whole run.
std::string moduleLine(const ConfigValues& values) {
    static StandInHost host;
    static const bool loaded = [] {
        std::string error;
        const bool ok = host.loadModule(error);
        if (!ok) std::fprintf(stderr, "command-line fuzz: %s\n", error.c_str());
        return ok;
    }();
    require(loaded, "the stand-in host loads the module");
    FilterInstance instance(host);
    std::string error;
    require(instance.create(error) &&
                instance.replayConfig(values.boost, values.colourWeighting, values.focus, error),
            "the module takes the values");
    return instance.scriptLine();
}

// What a strict decimal reader must make of `text`: a value when it is a sign
// and digits only, within 32 bits.
bool isDecimalInt32(const std::string& text, long long& value) {
    const size_t sign = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (text.size() == sign || text.find_first_not_of("0123456789", sign) != std::string::npos) return false;
    errno = 0;
    value = std::strtoll(text.c_str(), nullptr, 10);
    return errno == 0 && value >= INT32_MIN && value <= INT32_MAX;
}

void checkOneText(const std::string& text) {
    std::string error;
    if (const std::optional<ConfigValues> values = parseConfigLine(text, error)) {
        std::string again;
        const std::optional<ConfigValues> reread = parseConfigLine(moduleLine(*values), again);
        require(reread && *reread == *values, "the module's line for accepted values reads back the same");
    } else {
        require(!error.empty() && error.find('\n') == std::string::npos, "a refused line gets a one-line error");
    }

    long long expected = 0;
    const std::optional<int32_t> number = parseInt32(text);
    const bool decimal = isDecimalInt32(text, expected);
    require(number.has_value() == decimal, "an integer is accepted exactly when it is a 32-bit decimal");
    require(!number || *number == expected, "an accepted integer has the value written");

    error.clear();
    if (const std::optional<FrameSize> frame = parseFrameSize(text, error)) {
        require(frame->width >= 1 && frame->width <= maxFrameSide && frame->height >= 1 &&
                    frame->height <= maxFrameSide,
                "an accepted size is within the sides allowed");
    } else {
        require(!error.empty(), "a refused size gets an error");
    }
    (void)isValidFrameRate(text);
    if (isValidVideoOptions(text)) {
        // Every pair has a key before its '=': the text holds an '=' and
        // does not start with one.
        require(text.find('=') != std::string::npos && text[0] != '=',
                "accepted encoder options are key=value pairs");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> args = argumentsOf(data, size);
    const ParseResult result = parseOptions(args);
    require(result.options.has_value() == result.error.empty(), "either options or an error");
    require(result.error.find('\n') == std::string::npos, "the error is one line");

    if (result.options) {
        const Options& o = *result.options;
        std::string error;
        require(!o.configLine || parseConfigLine(*o.configLine, error), "a kept --config line parses");
        require(!o.size || (o.size->width >= 1 && o.size->height >= 1), "a kept size is positive");
        require(!o.frameRate || isValidFrameRate(*o.frameRate), "a kept frame rate is valid");
        require(!o.videoStream || *o.videoStream >= 0, "a kept video stream number counts from 0");
        require(!o.videoOptions || isValidVideoOptions(*o.videoOptions), "kept encoder options are key=value pairs");
        require((!o.videoCodec || !o.videoCodec->empty()) && (!o.format || !o.format->empty()) &&
                    (!o.preview || !o.preview->empty()),
                "kept names are not empty");
        if (o.action == Options::Action::run) {
            require(!o.input.empty() && !o.output.empty(), "a run has its input and output");
            // Options for another kind of input or output are refused, never ignored.
            // Raw frames as the command reads and writes them: .bgra files, and
            // the standard streams with --size (in) or without --format (out).
            const bool rawIn = isRawInput(o), rawOut = isRawOutput(o);
            require(rawIn == o.size.has_value(), "raw input, and only raw input, has its size");
            require(rawIn || !o.frameRate, "a frame rate only for raw input");
            require(!rawIn || !o.videoStream, "a video stream only for clip input");
            require(!rawOut || (!o.videoCodec && !o.videoOptions && !o.format), "encoder choices only for clips");
        }
        const ConfigValues applied = applySettings(ConfigValues{}, o);
        require(!o.boost || applied.boost == *o.boost, "--boost is applied");
        require(!o.colourWeighting || applied.colourWeighting == *o.colourWeighting,
                "--colour-weighting is applied");
        require(!o.focus || applied.focus == *o.focus, "--focus is applied");
    }
    for (const std::string& text : args) checkOneText(text);
    return 0;
}
