// The command line of `tonquill`: what the user asked for, parsed strictly
// and without side effects, so that nothing is opened before it is valid.
// One table of options (optionTable) drives the parsing, --help and the
// manual page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/Settings.h"

// The three integers of a script line "Config(boost, colourWeighting, focus)".
// Their defaults are the filter's own (engine/Settings.h).
struct ConfigValues {
    int32_t boost = boostSetting.defaultValue;
    int32_t colourWeighting = colourWeightingSetting.defaultValue;
    int32_t focus = focusSetting.defaultValue;
    bool operator==(const ConfigValues& o) const {
        return boost == o.boost && colourWeighting == o.colourWeighting && focus == o.focus;
    }
};

struct FrameSize {
    int32_t width = 0;
    int32_t height = 0;
};

// Largest frame side accepted: 32768 x 32768 pixels.
constexpr int32_t maxFrameSide = 32768;
// The rate of a clip made from raw frames, unless --frame-rate says otherwise.
constexpr const char* defaultFrameRate = "25";
// The video stream filtered, counting the input's video streams from 0.
constexpr int32_t defaultVideoStream = 0;
// The most --threads takes: far past any machine this runs on, low enough
// that a typing slip is caught.
constexpr int32_t maxThreads = 1024;

struct Options {
    enum class Action { run, printConfig, help, version };
    Action action = Action::run;

    std::string input;
    std::string output;
    std::optional<std::string> configLine;  // as given, already checked
    std::optional<int32_t> boost;
    std::optional<int32_t> colourWeighting;
    std::optional<int32_t> focus;
    std::optional<FrameSize> size;          // raw input geometry
    std::optional<std::string> frameRate;   // raw input rate, as a number or fraction
    std::optional<std::string> preview;     // PNG of the middle frame, before and after
    std::optional<int32_t> videoStream;     // the video stream to filter (defaultVideoStream)
    std::optional<std::string> videoCodec;  // the output's video encoder
    std::optional<std::string> videoOptions;  // "key=value:key=value" for the encoder
    std::optional<std::string> format;      // the output's container, when its extension does not tell
    std::optional<int32_t> threads;         // 1: the stages in turn; more: overlapped (default: the cores)
    bool quiet = false;
    bool force = false;  // replace write-protected outputs
};

// How the options are grouped in --help and the manual page.
enum class OptionGroup { settings, clips, raw, general };

// One option of the command line: how it is written, what it means, and how
// its value is taken.
struct OptionInfo {
    std::string name;          // "--boost"
    std::string alias;         // "-q", or empty
    std::string value;         // what follows it ("N"), empty for a switch
    OptionGroup group;
    std::string meaning;       // one or two sentences, without a final full stop
    std::string defaultValue;  // as shown, or empty when there is none
    std::string example;       // a use of it, e.g. "--boost 300"
    bool clipsOnly;            // only in the build that reads clips (shown only there)
    // Takes `value` (empty for a switch) into `options`; false with `error`
    // set (one line naming the option) when it is not valid.
    bool (*apply)(Options& options, const std::string& name, const std::string& value, std::string& error);
};

// Every option, in the order --help shows them.
const std::vector<OptionInfo>& optionTable();

struct ParseResult {
    std::optional<Options> options;  // set when the command line is valid
    std::string error;               // otherwise one line naming the problem
};

// Parses the arguments after the program name.
ParseResult parseOptions(const std::vector<std::string>& args);

// "Config(B, C, F)": the name, three 32-bit integers, blanks anywhere between
// the parts, and an optional ';' as the line stands in a script. Returns the
// values, or nothing with `error` set.
std::optional<ConfigValues> parseConfigLine(const std::string& text, std::string& error);

// A decimal 32-bit integer, optionally signed, nothing else.
std::optional<int32_t> parseInt32(const std::string& text);

// "WxH", both sides from 1 to maxFrameSide.
std::optional<FrameSize> parseFrameSize(const std::string& text, std::string& error);

// A frame rate: a positive number ("25", "29.97") or fraction ("30000/1001").
bool isValidFrameRate(const std::string& text);

// Encoder options "key=value:key=value": each pair a non-empty key, '=' and
// a value; a ':' or '=' that belongs to a value is written "\:" or "\=".
bool isValidVideoOptions(const std::string& text);

// Whether the run reads raw frames: a .bgra file, or standard input ("-")
// with --size.
bool isRawInput(const Options& options);

// Whether the run writes raw frames: to a raw output path, or to standard
// output ("-") unless --format names a container.
bool isRawOutput(const Options& options);

// Whether the command line sets any of the filter's settings.
bool hasSettings(const Options& options);

// The settings that the run applies: `base` (the fresh instance's own line),
// then --config, then the shorthands, each replacing what it names.
ConfigValues applySettings(ConfigValues base, const Options& options);

// True when the file name ends in ".bgra" (any letter case).
bool isRawFramesPath(const std::string& path);

// Whether frames go out raw: to a .bgra file, or to a device named without
// an extension (/dev/stdout, /dev/full), which has no format of its own.
bool isRawOutputPath(const std::string& path);
