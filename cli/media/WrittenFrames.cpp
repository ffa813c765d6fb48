#include "cli/media/WrittenFrames.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr AVRational microseconds{1, 1000000};

// What the file holds in one video stream, as its demuxer reads it back.
struct ReadBack {
    int64_t packets = 0;
    int64_t untimed = 0;  // packets without a presentation time
    int64_t first = INT64_MAX;
    int64_t last = INT64_MIN;
    int64_t tick = 1;     // the stream's time base, in microseconds (at least 1)
};

struct InputClose {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};

bool isRegularFile(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The stream the writer numbered `index` where the demuxer numbers it the
// same, else the file's first video stream (MPEG program streams number
// theirs as their packets come).
int videoStreamOf(const AVFormatContext& format, int index) {
    if (index >= 0 && unsigned(index) < format.nb_streams &&
        format.streams[index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
        return index;
    for (unsigned i = 0; i < format.nb_streams; ++i)
        if (format.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) return int(i);
    return -1;
}

int readBack(const std::string& path, int index, ReadBack& found) {
    AVFormatContext* opened = nullptr;
    int rc = avformat_open_input(&opened, inputUrl(path).c_str(), nullptr, nullptr);
    if (rc < 0) return rc;
    std::unique_ptr<AVFormatContext, InputClose> format(opened);
    rc = avformat_find_stream_info(opened, nullptr);
    if (rc < 0) return rc;
    const int stream = videoStreamOf(*opened, index);
    if (stream < 0) return AVERROR_STREAM_NOT_FOUND;
    const AVRational timeBase = opened->streams[stream]->time_base;
    found.tick = std::max<int64_t>(1, av_rescale_q(1, timeBase, microseconds));
    PacketPtr packet(av_packet_alloc());
    if (!packet) return AVERROR(ENOMEM);
    while ((rc = av_read_frame(opened, packet.get())) >= 0) {
        if (packet->stream_index == stream) {
            ++found.packets;
            if (packet->pts == AV_NOPTS_VALUE) {
                ++found.untimed;
            } else {
                const int64_t at = av_rescale_q(packet->pts, timeBase, microseconds);
                found.first = std::min(found.first, at);
                found.last = std::max(found.last, at);
            }
        }
        av_packet_unref(packet.get());
    }
    return rc == AVERROR_EOF ? 0 : rc;
}

std::string timeText(int64_t microseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", double(microseconds) / 1e6);
    return text;
}

}  // namespace

void WrittenFrames::frameSent(int64_t pts, AVRational timeBase) {
    ++frames_;
    const int64_t at = av_rescale_q(pts, timeBase, microseconds);
    first_ = std::min(first_, at);
    last_ = std::max(last_, at);
}

bool WrittenFrames::checkEncoded(const std::string& displayPath, std::string& error) const {
    if (packets_ == frames_) return true;
    error = "cannot write " + displayPath + ": its encoder gave " + std::to_string(packets_) + " pictures for " +
            std::to_string(frames_) + " frames";
    return false;
}

bool WrittenFrames::checkFile(const std::string& writePath, const std::string& displayPath, int streamIndex,
                              bool image, std::string& error) const {
    if (!isRegularFile(writePath)) return true;
    ReadBack found;
    const int rc = readBack(writePath, streamIndex, found);
    if (rc < 0) {
        error = "cannot read back " + displayPath + " to check its frames: " + avErrorText(rc);
        return false;
    }
    if (found.packets != frames_) {
        error = displayPath + " would hold " + std::to_string(found.packets) + " of the " + std::to_string(frames_) +
                " frames read (its format lost the others): nothing is written";
        return false;
    }
    if (image || found.untimed > 0 || frames_ == 0) return true;
    // A muxer may move the whole file later (so that no stream starts
    // before 0, or to give its reader a head start): the frames must span
    // the same time, to within a tick of the file's own time base and a
    // millisecond for the rounding between time bases.
    const int64_t slack = found.tick + 1000;
    if (std::llabs((found.last - found.first) - (last_ - first_)) > slack) {
        error = displayPath + " would hold its frames from " + timeText(found.first) + " to " +
                timeText(found.last) + ", not over " + timeText(last_ - first_) + " as read (from " +
                timeText(first_) + "): nothing is written";
        return false;
    }
    return true;
}
