// A clip or image written through FFmpeg's libraries: the filter's frames
// converted back with the input's matrix and range and encoded, the input's
// other streams copied as packets (or audio re-encoded where the container
// does not take it as it is), its chapters and metadata kept.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/Endpoints.h"
#include "cli/media/MediaCommon.h"

class MediaInput;

// What to write, as the command line names it (cli/Endpoints.h).
using OutputRequest = ClipOutput;

class MediaOutput {
public:
    ~MediaOutput();
    MediaOutput(const MediaOutput&) = delete;
    MediaOutput& operator=(const MediaOutput&) = delete;

    // Checks what can be checked from the request alone, before any work:
    // the format is known (from --format or the extension) and holds video.
    static bool check(const OutputRequest& request, std::string& error);
    // Whether the format is a still image (one picture).
    static bool isImageFormat(const OutputRequest& request);

    // Sets up the muxer, the video encoder (its codec and options checked:
    // an unknown one fails here, before any frame) and the other streams of
    // `input` (null for raw frames). Writes the header to writePath.
    // `notices` gets one line for each thing not kept as it was (alpha the
    // format cannot hold, a pixel format the encoder lacks, a stream
    // dropped).
    static std::unique_ptr<MediaOutput> open(const OutputRequest& request, const VideoDescription& video,
                                             const MediaInput* input, std::vector<std::string>& notices,
                                             std::string& error);

    // One corrected frame: its colour from `frame`, its alpha (where the
    // output keeps alpha) from byte 3 of `alphaSource` (the frame as it came
    // in), its timestamp `pts` in video.timeBase.
    bool writeFrame(ConstFrameRows frame, ConstFrameRows alphaSource, int64_t pts, bool interlaced,
                    bool topFieldFirst, std::string& error);
    // A packet of another stream of the input, as MediaInput::next gave it.
    bool writePacket(const AVPacket& packet, std::string& error);
    // Flushes the encoders and writes the trailer.
    bool finish(std::string& error);

private:
    MediaOutput() = default;
    struct Encoding;
    std::unique_ptr<Encoding> encoding_;
};
