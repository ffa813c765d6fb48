// Where the run's frames come from and where they go: raw .bgra frames, or a
// clip or image through FFmpeg's libraries (in the build that has them; in
// the Windows build the clip functions refuse).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/FrameStreams.h"

struct AVPacket;
class MediaInput;

// A frame's timestamp (in the source's time base; the frame's index for raw
// frames) and interlacing.
struct FrameTiming {
    int64_t pts = 0;
    bool interlaced = false;
    bool topFieldFirst = false;
};

class FrameSource {
public:
    enum class Item { frame, packet, end, failed };
    virtual ~FrameSource() = default;
    virtual const FrameGeometry& geometry() const = 0;
    // As the file tells it before it is read; -1 when unknown.
    virtual int64_t frameCount() const = 0;
    // Notes for the user about the input (e.g. a bit depth above 8).
    virtual std::vector<std::string> notices() const { return {}; }
    // The clip behind the source, for the sink to copy its other streams.
    virtual const MediaInput* media() const { return nullptr; }
    // The next frame into `frame` (with its timing), or a packet of another
    // stream (valid until the next call), the end, or a failure.
    virtual Item next(FrameRows frame, FrameTiming& timing, const AVPacket*& packet, std::string& error) = 0;
    // After the end: whether the source ended cleanly.
    virtual bool finish(std::string& error) = 0;
};

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // One corrected frame, with the frame as it came in (its fourth byte is
    // the source's alpha).
    virtual bool writeFrame(ConstFrameRows frame, ConstFrameRows source, const FrameTiming& timing,
                            std::string& error) = 0;
    virtual bool writePacket(const AVPacket& packet, std::string& error) = 0;
    // Completes the output (the trailer of a clip); false if anything failed.
    virtual bool finish(std::string& error) = 0;
};

// A packet of another stream kept past the source's next call, for a sink
// on another thread: it shares the packet's data (nothing is copied) until
// it is let go, and is used again for the next packet.
class HeldPacket {
public:
    virtual ~HeldPacket() = default;
    virtual bool hold(const AVPacket& packet, std::string& error) = 0;
    virtual const AVPacket& packet() const = 0;
    virtual void release() = 0;
};
// Null where it cannot be made (out of memory), or in the build without
// clips, whose sources give no packets.
std::unique_ptr<HeldPacket> makeHeldPacket();

std::unique_ptr<FrameSource> openRawSource(const std::string& path, const FrameGeometry& geometry,
                                           std::string& error);
// Raw frames out to `writePath` (messages name `displayPath`): the frames
// only (another stream's packets are left out).
std::unique_ptr<FrameSink> openRawSink(const std::string& writePath, const std::string& displayPath,
                                       const FrameGeometry& geometry, std::string& error);

// ---------------------------------------------------------------------------
// Clips and images

struct ClipOutput {
    std::string writePath;    // where the file is written (may be a temporary name)
    std::string displayPath;  // the user's name for it, for messages
    std::string format;       // --format, or empty: from displayPath's extension
    std::string videoCodec;   // --video-codec, or empty: the container's default as tonquill chooses it
    std::string videoOptions; // --video-options "key=value:key=value", or empty
};

// Whether this build reads and writes clips and images.
bool clipsSupported();
// Keeps FFmpeg's libraries from writing to the user's terminal.
void quietenClipLibraries();
// The format is known (from --format or the extension) and holds video.
bool checkClipOutput(const ClipOutput& output, std::string& error);
// Whether the format holds one picture only.
bool isImageOutput(const ClipOutput& output);

std::unique_ptr<FrameSource> openClipSource(const std::string& path, int32_t videoStream, std::string& error);
// Opens the output for the frames of `source`: a clip's own description and
// other streams, or raw frames at `rawFrameRate` ("25", "30000/1001").
// `notices` gets a line for each thing not kept as it was.
std::unique_ptr<FrameSink> openClipSink(const ClipOutput& output, const FrameSource& source,
                                        const std::string& rawFrameRate, std::vector<std::string>& notices,
                                        std::string& error);
// One picture (rows top-down, fourth byte unused) as an image file.
bool writePicture(const ClipOutput& output, ConstFrameRows picture, const FrameGeometry& geometry,
                  std::string& error);
