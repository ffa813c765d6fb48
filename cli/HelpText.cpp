// The text that --help prints.
#include "cli/TonquillCommand.h"

namespace {

#if defined(TONQUILL_WITH_FFMPEG)
constexpr bool withFfmpeg = true;
#else
constexpr bool withFfmpeg = false;
#endif

const char* const usage = R"txt(Usage: tonquill [options] INPUT OUTPUT
       tonquill [settings] --print-config
       tonquill --help | --version

Corrects the tones of every frame of INPUT with the filter "Tonquill and
Contrast" and writes the result to OUTPUT, keeping size, frame rate and
(where the container takes it) audio.
)txt";

const char* const formatsWithFfmpeg = R"txt(
INPUT and OUTPUT are any clip or image that ffmpeg reads and writes, chosen
by extension (ffmpeg and ffprobe must be on PATH), or raw frames: a file
ending in .bgra holds consecutive frames of WIDTHxHEIGHT pixels, 4 bytes each
in the order blue, green, red, unused, with no padding.
)txt";

const char* const formatsRawOnly = R"txt(
This Windows build reads and writes raw frames only (ffmpeg piping is
available in the Linux build): a file ending in .bgra holds consecutive
frames of WIDTHxHEIGHT pixels, 4 bytes each in the order blue, green, red,
unused, with no padding. The filter module Tonquill.vdf must lie beside
tonquill.exe.
)txt";

const char* const settings = R"txt(
Settings (each 0 to 300 as the filter's dialog offers them; other values are
accepted, as script lines allow them):
  --config "Config(B, C, F)"  the host's script line for the filter: boost,
                              colour weighting and focus
                              e.g. --config "Config(300, 150, 150)"
  --boost N                   how far mid-tones and highlights follow the
                              measurement (default 0)      e.g. --boost 300
  --colour-weighting N        brightness measured as luma at 0, as gray at 300
                              (default 150)                e.g. --colour-weighting 0
  --focus N                   weight of the centre of the frame against the
                              whole (default 150)          e.g. --focus 300
  The shorthands override what --config sets.
  --print-config              print the script line for these settings, as
                              the host would save it, and exit
                              e.g. tonquill --boost 200 --print-config

Raw frames:
  --size WIDTHxHEIGHT         geometry of raw .bgra input (required for it;
                              at most 32768x32768)         e.g. --size 1920x1080
  --frame-rate R              frame rate given to a clip made from raw input
                              (default 25)                 e.g. --frame-rate 30000/1001

Output:
)txt";

const char* const previewOption = R"txt(  --preview FILE.png          also write the middle frame before and after,
                              side by side, with the frame's tone curve
                                                           e.g. --preview before-after.png
)txt";

const char* const otherOptions = R"txt(  --quiet, -q                 no progress line (it is shown on a terminal
                              for inputs of more than one frame)
  --help, -h                  this text
  --version                   print the filter's name and exit

Examples:
)txt";

const char* const clipExamples = R"txt(  tonquill --boost 300 dim.mp4 corrected.mp4
  tonquill --config "Config(150, 0, 300)" --preview check.png in.mkv out.mkv
)txt";

const char* const ending = R"txt(  tonquill --size 1920x1080 --boost 100 frames.bgra corrected.bgra

OUTPUT appears only when the run succeeds; an existing pipe or device is
written directly, and a device named without an extension (/dev/stdout)
gets raw frames.
)txt";

}  // namespace

std::string helpText() {
    std::string text = usage;
    text += withFfmpeg ? formatsWithFfmpeg : formatsRawOnly;
    text += settings;
    if (withFfmpeg) text += previewOption;
    text += otherOptions;
    if (withFfmpeg) text += clipExamples;
    text += ending;
    return text;
}
