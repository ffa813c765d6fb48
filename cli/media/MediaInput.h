// A clip or image read through FFmpeg's libraries: the chosen video stream
// decoded and converted to the filter's 32-bit frames (blue, green, red and
// the source's alpha, 255 where it has none), every other stream handed on
// as its packets, all in the file's order.
#pragma once

#include <memory>
#include <string>

#include "cli/media/MediaCommon.h"

class MediaInput {
public:
    ~MediaInput();
    MediaInput(const MediaInput&) = delete;
    MediaInput& operator=(const MediaInput&) = delete;

    // Opens `path` and its video stream number `videoStream` (counting the
    // file's video streams from 0), and prepares its decoder. Fails with one
    // line naming `path` for a file that cannot be read or holds no such
    // stream.
    static std::unique_ptr<MediaInput> open(const std::string& path, int videoStream, std::string& error);

    const VideoDescription& video() const { return video_; }
    // The demuxer, for the writer to copy the other streams, the chapters
    // and the container's metadata.
    const AVFormatContext* format() const { return format_; }
    int videoStreamIndex() const { return videoIndex_; }
    // Notices about the input for the user (e.g. above 8 bits per channel).
    const std::vector<std::string>& notices() const { return notices_; }

    enum class Event { frame, packet, end, failed };
    // The next thing in the file: a decoded video frame, converted into
    // `frame` with its presentation timestamp in video().timeBase in
    // `pts` (and its interlacing flags in `interlaced`, `topFieldFirst`);
    // or a packet of another stream in `packet` (owned by the input, valid
    // until the next call); or the end, after the decoder's last frames.
    // A damaged clip fails with the number of the frame where decoding
    // failed; a frame whose size differs from the first is refused.
    Event next(FrameRows frame, int64_t& pts, const AVPacket*& packet, std::string& error);
    // Interlacing of the frame last returned.
    bool interlaced() const { return interlaced_; }
    bool topFieldFirst() const { return topFieldFirst_; }

private:
    MediaInput() = default;
    struct Decoding;
    std::unique_ptr<Decoding> decoding_;
    AVFormatContext* format_ = nullptr;
    int videoIndex_ = -1;
    VideoDescription video_;
    std::vector<std::string> notices_;
    bool interlaced_ = false;
    bool topFieldFirst_ = false;
};
