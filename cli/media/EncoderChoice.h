// Which video encoder a clip is written with, and what tonquill sets on it
// before the user's --video-options: the encoder each output format needs
// when none is named, its settings for high quality, how it takes
// timestamps, and its own messages kept off the terminal.
#pragma once

#include <string>

#include "cli/Endpoints.h"
#include "cli/media/MediaCommon.h"

// The encoder named with --video-codec, or the one tonquill chooses for the
// format; null with `error` set where there is none or the format does not
// take it.
const AVCodec* findEncoder(const ClipOutput& request, const AVOutputFormat& format, std::string& error);

// Settings given before the user's ("key=value:key=value", or empty).
const char* encoderDefaults(const AVCodec& codec);

// Encoders that number frames at a constant rate rather than timing each
// one: their time base is one frame.
bool codesFrameNumbers(const AVCodec& codec);

// For an encoder that refuses to open with tonquill's own settings: what it
// takes, in words ("DV frames: 720x576 at 25 fps or 720x480 at 29.97 fps"),
// or empty.
std::string whatEncoderTakes(const AVCodec& codec);

// Keeps the encoder's library from writing its banner and statistics to the
// terminal, where the library writes them itself and not through FFmpeg's
// log; after the user's options, which it leaves as they are.
void quietenEncoder(AVCodecContext& encoder);
