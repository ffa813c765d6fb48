// The command line of `tonquill`: what the user asked for, parsed strictly
// and without side effects, so that nothing is opened before it is valid.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The three integers of a script line "Config(boost, colourWeighting, focus)".
struct ConfigValues {
    int32_t boost = 0;
    int32_t colourWeighting = 150;
    int32_t focus = 150;
    bool operator==(const ConfigValues& o) const {
        return boost == o.boost && colourWeighting == o.colourWeighting && focus == o.focus;
    }
};

struct FrameSize {
    int32_t width = 0;
    int32_t height = 0;
};

// Largest frame side accepted for raw input: 32768 x 32768 pixels.
constexpr int32_t maxFrameSide = 32768;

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
    bool quiet = false;
};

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
