// Clips and images as the run's source and sink, through MediaInput and
// MediaOutput; in a build without FFmpeg's libraries, refusals.
#include "cli/Endpoints.h"

#if defined(TONQUILL_WITH_FFMPEG)

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/parseutils.h>
}

#include "cli/media/LibraryLog.h"
#include "cli/media/MediaInput.h"
#include "cli/media/MediaOutput.h"

namespace {

// Hands MediaInput to the run as a FrameSource; media() exposes the input so that openClipSink can
// take its video description.
class ClipSource : public FrameSource {
public:
    explicit ClipSource(std::unique_ptr<MediaInput> input) : input_(std::move(input)) {}

    const FrameGeometry& geometry() const override { return input_->video().geometry; }
    int64_t frameCount() const override { return input_->video().frameCount; }
    std::vector<std::string> notices() const override { return input_->notices(); }
    const MediaInput* media() const override { return input_.get(); }

    // The interlacing flags are read from the input only after a frame is decoded. A packet passes
    // through untouched, and a failure leaves the input's error in `error`.
    Item next(FrameRows frame, FrameTiming& timing, const AVPacket*& packet, std::string& error) override {
        switch (input_->next(frame, timing.pts, packet, error)) {
        case MediaInput::Event::frame:
            timing.interlaced = input_->interlaced();
            timing.topFieldFirst = input_->topFieldFirst();
            return Item::frame;
        case MediaInput::Event::packet: return Item::packet;
        case MediaInput::Event::end: return Item::end;
        case MediaInput::Event::failed: break;
        }
        return Item::failed;
    }
    // Reading needs nothing flushed at the end.
    bool finish(std::string&) override { return true; }

private:
    std::unique_ptr<MediaInput> input_;
};

class ClipSink : public FrameSink {
public:
    explicit ClipSink(std::unique_ptr<MediaOutput> output) : output_(std::move(output)) {}

    // The processed frame and its source both go to the writer.
    bool writeFrame(ConstFrameRows frame, ConstFrameRows source, const FrameTiming& timing,
                    std::string& error) override {
        return output_->writeFrame(frame, source, timing.pts, timing.interlaced, timing.topFieldFirst, error);
    }
    bool writePacket(const AVPacket& packet, std::string& error) override {
        return output_->writePacket(packet, error);
    }
    bool finish(std::string& error) override { return output_->finish(error); }

private:
    std::unique_ptr<MediaOutput> output_;
};

// Frames that come with no description of their own (raw frames, the
// preview): progressive, untagged, without alpha, one timestamp per frame
// at `rate`, converted as players read untagged video of their size; the
// writer chooses their pixel format (no decoder's format to keep).
VideoDescription describePlainFrames(const FrameGeometry& geometry, AVRational rate, int64_t frameCount) {
    VideoDescription video;
    video.geometry = geometry;
    video.frameRate = rate;
    // The time base is the rate inverted, so each frame advances the timestamp by one: 25/1 gives
    // 1/25.
    video.timeBase = AVRational{rate.den, rate.num};
    video.frameCount = frameCount;
    // With no tags, the conversion matrix is chosen from the frame height alone.
    video.conversion.swsMatrix = matrixForHeight(geometry.height);
    return video;
}

// A packet kept for the writer's thread.
class ClipPacket : public HeldPacket {
public:
    // av_packet_alloc can fail; valid() reports it, and makeHeldPacket refuses such a packet.
    ClipPacket() : packet_(av_packet_alloc()) {}
    ~ClipPacket() override { av_packet_free(&packet_); }
    ClipPacket(const ClipPacket&) = delete;
    ClipPacket& operator=(const ClipPacket&) = delete;
    bool valid() const { return packet_ != nullptr; }

    bool hold(const AVPacket& packet, std::string& error) override {
        // Drops any reference still held, so a reused ClipPacket does not keep the previous packet
        // alive.
        av_packet_unref(packet_);
        const int result = av_packet_ref(packet_, &packet);
        if (result >= 0) return true;
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(result, text, sizeof text);
        error = std::string("cannot keep a packet of stream ") + std::to_string(packet.stream_index) + ": " + text;
        return false;
    }
    const AVPacket& packet() const override { return *packet_; }
    // Drops the reference but keeps the allocated packet for the next hold.
    void release() override { av_packet_unref(packet_); }

private:
    AVPacket* packet_;
};

}  // namespace

// Null when the packet could not be allocated.
std::unique_ptr<HeldPacket> makeHeldPacket() {
    auto packet = std::make_unique<ClipPacket>();
    if (!packet->valid()) return nullptr;
    return packet;
}

bool clipsSupported() { return true; }

void quietenClipLibraries() { library_log::install(); }

bool checkClipOutput(const ClipOutput& output, std::string& error) {
    return MediaOutput::check(output, error);
}

bool isImageOutput(const ClipOutput& output) { return MediaOutput::isImageFormat(output); }

std::unique_ptr<FrameSource> openClipSource(const std::string& path, int32_t videoStream, std::string& error) {
    std::unique_ptr<MediaInput> input = MediaInput::open(path, videoStream, error);
    if (!input) return nullptr;
    return std::make_unique<ClipSource>(std::move(input));
}

std::unique_ptr<FrameSink> openClipSink(const ClipOutput& output, const FrameSource& source,
                                        const std::string& rawFrameRate, std::vector<std::string>& notices,
                                        std::string& error) {
    // Null for raw frames, which carry no description, so one is built from the rate text.
    // av_parse_video_rate also accepts forms such as "30000/1001", and non-positive parts are
    // refused.
    const MediaInput* input = source.media();
    VideoDescription plain;
    if (!input) {
        AVRational rate{0, 1};
        if (av_parse_video_rate(&rate, rawFrameRate.c_str()) < 0 || rate.num <= 0 || rate.den <= 0) {
            error = "cannot use the frame rate " + rawFrameRate;
            return nullptr;
        }
        plain = describePlainFrames(source.geometry(), rate, source.frameCount());
    }
    std::unique_ptr<MediaOutput> sink =
        MediaOutput::open(output, input ? input->video() : plain, input, notices, error);
    if (!sink) return nullptr;
    return std::make_unique<ClipSink>(std::move(sink));
}

bool writePicture(const ClipOutput& output, ConstFrameRows picture, const FrameGeometry& geometry,
                  std::string& error) {
    std::vector<std::string> notices;
    // A single picture at rate 1/1 and count 1. It is written as its own source, at timestamp 0
    // and progressive, and it succeeds only if finish also succeeds.
    const std::unique_ptr<MediaOutput> image = MediaOutput::open(
        output, describePlainFrames(geometry, AVRational{1, 1}, 1), nullptr, notices, error);
    return image && image->writeFrame(picture, picture, 0, false, false, error) && image->finish(error);
}

#else

namespace {
// The one refusal every entry point of this build reports.
const char* const rawOnly = "this build reads and writes raw .bgra frames only";
}

// No packets are kept in a raw-only build.
std::unique_ptr<HeldPacket> makeHeldPacket() { return nullptr; }
bool clipsSupported() { return false; }
void quietenClipLibraries() {}

bool checkClipOutput(const ClipOutput&, std::string& error) {
    error = rawOnly;
    return false;
}

bool isImageOutput(const ClipOutput&) { return false; }

std::unique_ptr<FrameSource> openClipSource(const std::string&, int32_t, std::string& error) {
    error = rawOnly;
    return nullptr;
}

std::unique_ptr<FrameSink> openClipSink(const ClipOutput&, const FrameSource&, const std::string&,
                                        std::vector<std::string>&, std::string& error) {
    error = rawOnly;
    return nullptr;
}

bool writePicture(const ClipOutput&, ConstFrameRows, const FrameGeometry&, std::string& error) {
    error = rawOnly;
    return false;
}

#endif
