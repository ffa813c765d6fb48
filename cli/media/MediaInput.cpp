#include "cli/media/MediaInput.h"

#include "cli/FilePaths.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>

#include "cli/Options.h"
#include "cli/media/LibraryLog.h"

namespace {

std::string sizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

bool isVideo(const AVStream& stream) {
    return stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
}

// Cover art and other still pictures attached to a file are video streams
// to the demuxer, but no user counts them among a clip's video streams: they
// are left out when choosing the stream to filter, and handed on as they are.
bool isPicture(const AVStream& stream) { return (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) != 0; }

bool isJpegRangeFormat(AVPixelFormat format) {
    return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P ||
           format == AV_PIX_FMT_YUVJ440P || format == AV_PIX_FMT_YUVJ411P;
}

// Bicubic, as the ffmpeg program converts. For 4:2:0 and 4:2:2 at the
// same size swscale takes its fast path whatever the flags say (chroma
// repeated over each pixel pair), whose SIMD code converts rows in blocks of
// 8 pixels and leaves the last pixels of a row unwritten unless the row has
// room past the block.
constexpr int scalerFlags = SWS_BICUBIC;

// The filter's rows are packed without padding. Rows whose length is a
// multiple of the 64 bytes FFmpeg aligns its own frames' rows to are
// converted in place; others go through a padded frame and are copied.
bool convertsInPlace(const FrameGeometry& geometry) { return geometry.rowBytes() % 64 == 0; }

// RGB and palette formats: read without a matrix.
bool isRgbFormat(const AVPixFmtDescriptor& descriptor) {
    return (descriptor.flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) != 0;
}

// The swscale matrix for a tagged one; -1 for a matrix it has no
// coefficients for (YCgCo, ICtCp and the like).
int swsMatrix(AVColorSpace matrix) {
    switch (matrix) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return SWS_CS_ITU601;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    // swscale has the BT.2020 coefficients for the non-constant luminance
    // form only; the constant luminance form is read with the same.
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    default: return -1;
    }
}

// Where the container says the stream ends, in `timeBase`, or
// AV_NOPTS_VALUE. Matroska and WebM state it in each track's DURATION tag
// ("01:02:03.040000000"), the end of its last frame; their demuxer ends a
// file cut short quietly, as if it were whole, so this is how a cut one is
// told.
int64_t statedEnd(const AVStream& stream, AVRational timeBase) {
    const AVDictionaryEntry* tag = av_dict_get(stream.metadata, "DURATION", nullptr, 0);
    if (!tag) return AV_NOPTS_VALUE;
    unsigned hours = 0, minutes = 0;
    double seconds = 0;
    char end = 0;
    if (std::sscanf(tag->value, "%u:%u:%lf%c", &hours, &minutes, &seconds, &end) != 3 || minutes > 59 ||
        !(seconds >= 0 && seconds < 60))
        return AV_NOPTS_VALUE;
    const int64_t microseconds = int64_t((hours * 3600.0 + minutes * 60.0 + seconds) * 1e6 + 0.5);
    return av_rescale_q(microseconds, AV_TIME_BASE_Q, timeBase);
}

AVRational frameRateOf(const AVStream& stream) {
    if (stream.avg_frame_rate.num > 0 && stream.avg_frame_rate.den > 0) return stream.avg_frame_rate;
    if (stream.r_frame_rate.num > 0 && stream.r_frame_rate.den > 0) return stream.r_frame_rate;
    return AVRational{25, 1};
}

AVRational sampleAspectOf(const AVStream& stream) {
    if (stream.sample_aspect_ratio.num > 0 && stream.sample_aspect_ratio.den > 0) return stream.sample_aspect_ratio;
    const AVRational coded = stream.codecpar->sample_aspect_ratio;
    if (coded.num > 0 && coded.den > 0) return coded;
    return AVRational{0, 1};
}

// The matrix and range that turn the source into RGB. RGB needs none to be
// read; its conversion is what a writer turning it into Y'CbCr uses, the
// same as for untagged input. `notice` is set for a tagged matrix that
// swscale does not have.
ColourConversion conversionFor(const VideoDescription& video, const AVPixFmtDescriptor& descriptor,
                               std::string& notice) {
    ColourConversion conversion;
    const bool rgb = isRgbFormat(descriptor);
    const int tagged = swsMatrix(video.tags.matrix);
    conversion.swsMatrix = tagged >= 0 && !rgb ? tagged : matrixForHeight(video.geometry.height);
    if (tagged < 0 && !rgb && video.tags.matrix != AVCOL_SPC_UNSPECIFIED && video.tags.matrix != AVCOL_SPC_RGB)
        notice = std::string("tagged with the ") + av_color_space_name(video.tags.matrix) +
                 " matrix, which tonquill cannot convert: read as " +
                 (conversion.swsMatrix == SWS_CS_ITU709 ? "BT.709" : "BT.601");
    conversion.fullRange = !rgb && (video.tags.range == AVCOL_RANGE_JPEG || isJpegRangeFormat(video.sourceFormat));
    return conversion;
}

// The stream number `wanted` among the file's video streams, or -1;
// `count` gets how many there are.
int findVideoStream(const AVFormatContext& format, int wanted, int& count) {
    int found = -1;
    count = 0;
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream& stream = *format.streams[i];
        if (!isVideo(stream) || isPicture(stream)) continue;
        if (count++ == wanted) found = static_cast<int>(i);
    }
    return found;
}

std::string noSuchStream(const std::string& path, int wanted, int count) {
    if (count == 0) return path + " has no video stream";
    return path + " has no video stream " + std::to_string(wanted) + " (its video streams are 0" +
           (count > 1 ? " to " + std::to_string(count - 1) : std::string()) + ")";
}

std::string checkFrameSize(const std::string& path, const AVCodecParameters& parameters) {
    if (parameters.width <= 0 || parameters.height <= 0)
        return "cannot read " + path + ": its video stream has no frame size";
    if (parameters.width > maxFrameSide || parameters.height > maxFrameSide)
        return path + " has frames of " + sizeText(parameters.width, parameters.height) +
               ", larger than tonquill takes (at most " + std::to_string(maxFrameSide) + " pixels a side)";
    return {};
}

// Whether anything in the file states how long the video stream is: a frame
// count, a duration of the stream or the file, or Matroska's DURATION tag.
bool statesLength(const AVFormatContext& format, const AVStream& stream) {
    return stream.nb_frames > 0 || stream.duration != AV_NOPTS_VALUE || format.duration != AV_NOPTS_VALUE ||
           av_dict_get(stream.metadata, "DURATION", nullptr, 0) != nullptr;
}

// Formats whose file is nothing but frames one after another, so that bytes
// left over after the last whole frame are a frame cut short (their demuxer
// drops it quietly).
bool isBareFrames(const AVInputFormat& format) {
    for (const char* name : {"yuv4mpegpipe", "rawvideo"})
        if (std::strcmp(format.name, name) == 0) return true;
    return false;
}

// Why an MP4 or MOV arriving through a pipe could not be opened: its index
// is at its end, and a pipe cannot go back for its media.
std::string pipedMp4Reason(const std::string& path, const AVInputFormat* format = nullptr) {
    const std::string demuxer = format ? format->name : library_log::lastErrorDemuxer();
    if (!isStandardStream(path) || demuxer.find("mp4") == std::string::npos) return {};
    return " (an MP4 or MOV read from a pipe must have its index before its media, as written with "
           "-movflags +faststart; or send Matroska through the pipe)";
}

}  // namespace

struct MediaInput::Decoding {
    std::string path;
    AVFormatContext* format = nullptr;  // the input's
    int videoIndex = -1;
    CodecContextPtr decoder;
    FramePtr frame;
    FramePtr converted;  // BGRA with padded rows, where the frame's rows cannot be written in place
    PacketPtr packet;
    SwsContext* scaler = nullptr;  // sws_getCachedContext replaces it in place
    AVPixelFormat scalerFormat = AV_PIX_FMT_NONE;
    int64_t framesOut = 0;     // frames handed to the caller
    int64_t videoPackets = 0;  // packets of the video stream read, in decoding order
    int64_t lastEnd = AV_NOPTS_VALUE;   // of the last frame: its timestamp and duration
    int64_t statedEnd = AV_NOPTS_VALUE; // as the container states it
    int64_t frameTicks = 1;    // one frame at the stream's rate, in its time base
    bool bareFrames = false;   // the file is frames only (see isBareFrames)
    int64_t framesEnd = 0;     // there: where the last whole frame read ends
    bool packetHeld = false;   // `packet` is another stream's, lent to the caller
    bool videoPending = false; // `packet` is the video's, not yet taken by the decoder
    bool draining = false;     // the file is read to its end
    bool ended = false;
    bool failed = false;
    std::string failure;
    bool interlaced = false;  // of the frame last delivered
    bool topFieldFirst = false;

    ~Decoding() { sws_freeContext(scaler); }

    bool openDecoder(const AVStream& stream, std::string& error);
    bool describe(const AVStream& stream, VideoDescription& video, std::vector<std::string>& notices,
                  std::string& error);
    Event fail(std::string message);
    // Frames are numbered from 1 as they come out of the decoder; an error
    // in a packet names the packet's place in decoding order, as the decoder
    // may hold a few frames back.
    Event failAt(int64_t number, int code);
    // Until the decoder has a frame in `frame` (Event::frame), a packet of
    // another stream is handed on, or the end.
    Event decode(const AVPacket*& handedOn);
    // Input for the decoder, or another stream's packet to hand on;
    // nothing when the decoder is to be asked again.
    std::optional<Event> feed(const AVPacket*& handedOn);
    std::optional<Event> checkRead(int result);
    Event atEnd();
    // The decoded frame into `rows`, checked against `video`.
    Event deliver(FrameRows rows, const VideoDescription& video, int64_t& pts);
    bool prepareScaler(AVPixelFormat source, const VideoDescription& video);
    bool convert(FrameRows rows, const FrameGeometry& geometry, std::string& reason);
    int64_t timestampOf(const AVFrame& frame);
};

MediaInput::~MediaInput() {
    if (format_) library_log::watch(nullptr);
    decoding_.reset();
    avformat_close_input(&format_);
}

bool MediaInput::Decoding::openDecoder(const AVStream& stream, std::string& error) {
    const AVCodecParameters& parameters = *stream.codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
    if (!codec) {
        error = "cannot decode " + path + ": no decoder for its " + avcodec_get_name(parameters.codec_id) + " video";
        return false;
    }
    decoder.reset(avcodec_alloc_context3(codec));
    frame.reset(av_frame_alloc());
    packet.reset(av_packet_alloc());
    int result = decoder && frame && packet ? avcodec_parameters_to_context(decoder.get(), &parameters)
                                            : AVERROR(ENOMEM);
    if (result >= 0) {
        decoder->pkt_timebase = stream.time_base;
        // Frame threads hand frames back in order, each decoded exactly as
        // by one thread; they keep a few frames in flight.
        decoder->thread_count = 0;
        decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        result = avcodec_open2(decoder.get(), codec, nullptr);
    }
    if (result < 0) {
        error = "cannot decode " + path + ": " + avErrorText(result);
        return false;
    }
    return true;
}

std::unique_ptr<MediaInput> MediaInput::open(const std::string& path, int videoStream, std::string& error) {
    std::unique_ptr<MediaInput> input(new MediaInput);
    input->decoding_ = std::make_unique<Decoding>();
    Decoding& d = *input->decoding_;
    d.path = inputName(path);

    library_log::clearLastError();
    // The name is one file: "%d", "*" and "?" in it are no pattern of a
    // numbered series of pictures.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "pattern_type", "none", 0);
    int result = avformat_open_input(&input->format_, inputUrl(path).c_str(), nullptr, &options);
    av_dict_free(&options);
    if (result < 0) {
        error = "cannot open " + d.path + ": " + avErrorText(result) + pipedMp4Reason(path);
        return nullptr;
    }
    d.format = input->format_;
    // From here on, whatever the demuxer finds wrong with the file fails
    // the run where it is found, even while reading ahead for the streams'
    // parameters.
    library_log::watch(d.format);
    result = avformat_find_stream_info(d.format, nullptr);
    if (result < 0) {
        error = "cannot read " + d.path + ": " + avErrorText(result) + pipedMp4Reason(path);
        return nullptr;
    }
    int videoCount = 0;
    d.videoIndex = input->videoIndex_ = findVideoStream(*d.format, videoStream, videoCount);
    if (d.videoIndex < 0) {
        error = noSuchStream(d.path, videoStream, videoCount);
        return nullptr;
    }
    const AVStream& stream = *d.format->streams[d.videoIndex];
    error = checkFrameSize(d.path, *stream.codecpar);
    if (!error.empty() || !d.openDecoder(stream, error)) return nullptr;
    if (!d.describe(stream, input->video_, input->notices_, error)) {
        error += pipedMp4Reason(path, d.format->iformat);
        return nullptr;
    }

    // A frame without a timestamp follows the one before by its duration,
    // or by one frame at the stream's average rate.
    const VideoDescription& video = input->video_;
    d.frameTicks = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(video.frameRate), video.timeBase));
    d.statedEnd = statedEnd(stream, video.timeBase);
    d.bareFrames = isBareFrames(*d.format->iformat) && d.format->pb;
    // A live or growing recording: read to its end, wherever that is.
    if (!statesLength(*d.format, stream))
        input->notices_.push_back(d.path + " does not state its length (a live or growing recording?): it is read "
                                           "to its end, and whether it was cut short cannot be checked");
    return input;
}

bool MediaInput::Decoding::describe(const AVStream& stream, VideoDescription& video,
                                    std::vector<std::string>& notices, std::string& error) {
    const AVCodecParameters& parameters = *stream.codecpar;
    video.geometry = FrameGeometry{parameters.width, parameters.height};
    video.timeBase = stream.time_base;
    video.frameRate = frameRateOf(stream);
    video.sampleAspect = sampleAspectOf(stream);
    video.frameCount = stream.nb_frames > 0 ? stream.nb_frames : -1;
    video.tags = ColourTags{parameters.color_space, parameters.color_primaries, parameters.color_trc,
                            parameters.color_range};
    video.fieldOrder = parameters.field_order;

    video.sourceFormat = static_cast<AVPixelFormat>(parameters.format);
    if (video.sourceFormat == AV_PIX_FMT_NONE) video.sourceFormat = decoder->pix_fmt;
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(video.sourceFormat);
    if (!descriptor) {
        error = "cannot decode " + path + ": its pixel format is not known";
        return false;
    }
    video.hasAlpha = (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    video.bitsPerChannel = descriptor->comp[0].depth;
    if (video.bitsPerChannel > 8)
        notices.push_back("the filter works at 8 bits per channel: " + path + " has " +
                           std::to_string(video.bitsPerChannel) + ", corrected at 8");
    std::string matrixNotice;
    video.conversion = conversionFor(video, *descriptor, matrixNotice);
    if (!matrixNotice.empty()) notices.push_back(path + " is " + matrixNotice);

    size_t sideDataSize = 0;
    const uint8_t* displayMatrix = streamSideData(stream, AV_PKT_DATA_DISPLAYMATRIX, sideDataSize);
    if (displayMatrix && sideDataSize >= 9 * sizeof(int32_t))
        video.displayMatrix.assign(displayMatrix, displayMatrix + 9 * sizeof(int32_t));
    return true;
}

MediaInput::Event MediaInput::Decoding::fail(std::string message) {
    failed = true;
    failure = std::move(message);
    return Event::failed;
}

MediaInput::Event MediaInput::Decoding::failAt(int64_t number, int code) {
    return fail("cannot decode " + path + " at frame " + std::to_string(number) + ": " + avErrorText(code));
}

MediaInput::Event MediaInput::Decoding::decode(const AVPacket*& handedOn) {
    for (;;) {
        const int result = avcodec_receive_frame(decoder.get(), frame.get());
        // A frame before the start an edit list gives: some decoders drop
        // it themselves, others hand it on marked so.
        if (result == 0 && (frame->flags & AV_FRAME_FLAG_DISCARD)) {
            av_frame_unref(frame.get());
            continue;
        }
        if (result == 0) return Event::frame;
        if (result == AVERROR_EOF) return atEnd();
        if (result != AVERROR(EAGAIN)) return failAt(framesOut + 1, result);
        if (const std::optional<Event> event = feed(handedOn)) return *event;
    }
}

std::optional<MediaInput::Event> MediaInput::Decoding::feed(const AVPacket*& handedOn) {
    // The video packet the decoder did not take yet.
    if (videoPending) {
        const int result = avcodec_send_packet(decoder.get(), packet.get());
        // Neither a frame to give nor room for input: the decoder is stuck.
        if (result == AVERROR(EAGAIN)) return failAt(framesOut + 1, result);
        av_packet_unref(packet.get());
        videoPending = false;
        if (result < 0) return failAt(videoPackets, result);
        return std::nullopt;
    }
    // A drained decoder ends with AVERROR_EOF, never asks for more.
    if (draining) return failAt(framesOut + 1, AVERROR_BUG);

    int result = av_read_frame(format, packet.get());
    if (const std::optional<Event> damaged = checkRead(result)) {
        if (result >= 0) av_packet_unref(packet.get());
        return damaged;
    }
    if (result == AVERROR_EOF) {
        draining = true;
        result = avcodec_send_packet(decoder.get(), nullptr);
        if (result < 0 && result != AVERROR_EOF) return failAt(framesOut + 1, result);
        return std::nullopt;
    }
    if (result < 0)
        return fail("cannot read " + path + " at frame " + std::to_string(framesOut + 1) + ": " + avErrorText(result));
    if (packet->stream_index != videoIndex) {
        packetHeld = true;
        handedOn = packet.get();
        return Event::packet;
    }
    ++videoPackets;
    if (bareFrames) framesEnd = avio_tell(format->pb);
    // A packet the demuxer knows to be damaged or cut short.
    if (packet->flags & AV_PKT_FLAG_CORRUPT) {
        av_packet_unref(packet.get());
        return failAt(videoPackets, AVERROR_INVALIDDATA);
    }
    videoPending = true;
    return std::nullopt;
}

// What the demuxer found wrong with the file fails the run at the first
// packet read from where it found it (or the end): the same frame on every
// run, whether it was found while reading ahead or not.
std::optional<MediaInput::Event> MediaInput::Decoding::checkRead(int result) {
    int64_t position = -1;
    const std::string problem = library_log::watchedProblem(position);
    const bool reached = result < 0 || position < 0 || packet->pos < 0 || packet->pos >= position;
    if (!problem.empty() && reached)
        return fail("cannot decode " + path + " at frame " + std::to_string(videoPackets + 1) + ": " + problem +
                    " (damaged or cut short)");
    if (result == AVERROR_EOF && bareFrames && avio_size(format->pb) > framesEnd)
        return fail("cannot decode " + path + " at frame " + std::to_string(videoPackets + 1) +
                    ": the file ends within it (cut short?)");
    return std::nullopt;
}

MediaInput::Event MediaInput::Decoding::atEnd() {
    if (framesOut == 0) return fail("cannot decode " + path + ": its video stream has no frame");
    // A clip whose frames stop more than a frame before the end its
    // container states is cut short.
    if (statedEnd != AV_NOPTS_VALUE && lastEnd != AV_NOPTS_VALUE && lastEnd + frameTicks < statedEnd)
        return fail("cannot decode " + path + " at frame " + std::to_string(framesOut + 1) +
                    ": the file ends before the end its container states (cut short?)");
    ended = true;
    return Event::end;
}

MediaInput::Event MediaInput::Decoding::deliver(FrameRows rows, const VideoDescription& video, int64_t& pts) {
    struct Unref {
        AVFrame* f;
        ~Unref() { av_frame_unref(f); }
    } unref{frame.get()};
    const int64_t number = framesOut + 1;
    const FrameGeometry& geometry = video.geometry;
    if (frame->width != geometry.width || frame->height != geometry.height)
        return fail("frame " + std::to_string(number) + " of " + path + " is " +
                    sizeText(frame->width, frame->height) + ", not " + sizeText(geometry.width, geometry.height) +
                    (number == 1 ? " as its stream says" : " like the frames before it"));
    // A frame the decoder could only partly make (damaged or missing data,
    // concealed): the clip is damaged.
    if ((frame->flags & AV_FRAME_FLAG_CORRUPT) || frame->decode_error_flags != 0)
        return failAt(number, AVERROR_INVALIDDATA);
    const AVPixelFormat source = static_cast<AVPixelFormat>(frame->format);
    if (!prepareScaler(source, video))
        return fail("cannot convert frame " + std::to_string(number) + " of " + path + " from " +
                    (av_get_pix_fmt_name(source) ? av_get_pix_fmt_name(source) : "its pixel format"));
    std::string reason;
    if (!convert(rows, geometry, reason))
        return fail("cannot convert frame " + std::to_string(number) + " of " + path + ": " + reason);
    pts = timestampOf(*frame);
    interlaced = isInterlaced(*frame);
    topFieldFirst = isTopFieldFirst(*frame);
    framesOut = number;
    return Event::frame;
}

// The scaler for the frame's pixel format, made again where it changes.
bool MediaInput::Decoding::prepareScaler(AVPixelFormat source, const VideoDescription& video) {
    if (scaler && source == scalerFormat) return true;
    const FrameGeometry& geometry = video.geometry;
    scaler = sws_getCachedContext(scaler, geometry.width, geometry.height, source, geometry.width, geometry.height,
                                  AV_PIX_FMT_BGRA, scalerFlags, nullptr, nullptr, nullptr);
    if (!scaler) return false;
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(source);
    if (descriptor && !isRgbFormat(*descriptor)) {
        const int* coefficients = sws_getCoefficients(video.conversion.swsMatrix);
        sws_setColorspaceDetails(scaler, coefficients, video.conversion.fullRange ? 1 : 0, coefficients, 1, 0,
                                 1 << 16, 1 << 16);
    }
    scalerFormat = source;
    return true;
}

bool MediaInput::Decoding::convert(FrameRows rows, const FrameGeometry& geometry, std::string& reason) {
    // swscale writes rows at any signed distance, so a bottom-up frame is
    // filled in place.
    uint8_t* destination[4] = {rows.top, nullptr, nullptr, nullptr};
    int destinationStep[4] = {0, 0, 0, 0};
    const bool inPlace = convertsInPlace(geometry);
    if (inPlace) {
        if (rows.step > INT_MAX || rows.step < -INT_MAX) {
            reason = "its rows are too long";
            return false;
        }
        destinationStep[0] = static_cast<int>(rows.step);
    } else {
        if (!converted) {
            converted.reset(av_frame_alloc());
            int result = AVERROR(ENOMEM);
            if (converted) {
                converted->format = AV_PIX_FMT_BGRA;
                converted->width = geometry.width;
                converted->height = geometry.height;
                result = av_frame_get_buffer(converted.get(), 64);
            }
            if (result < 0) {
                converted.reset();
                reason = avErrorText(result);
                return false;
            }
        }
        destination[0] = converted->data[0];
        destinationStep[0] = converted->linesize[0];
    }
    const int done = sws_scale(scaler, frame->data, frame->linesize, 0, geometry.height, destination, destinationStep);
    if (done != geometry.height) {
        reason = avErrorText(done < 0 ? done : AVERROR_EXTERNAL);
        return false;
    }
    if (!inPlace) copyRows(rows, ConstFrameRows(converted->data[0], converted->linesize[0]), geometry);
    return true;
}

int64_t MediaInput::Decoding::timestampOf(const AVFrame& decoded) {
    int64_t pts = decoded.best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) pts = lastEnd == AV_NOPTS_VALUE ? 0 : lastEnd;
    const int64_t duration = frameDuration(decoded);
    lastEnd = pts + (duration > 0 ? duration : frameTicks);
    return pts;
}

MediaInput::Event MediaInput::next(FrameRows rows, int64_t& pts, const AVPacket*& packet, std::string& error) {
    Decoding& d = *decoding_;
    packet = nullptr;
    if (d.packetHeld) {
        av_packet_unref(d.packet.get());
        d.packetHeld = false;
    }
    Event event = d.failed ? Event::failed : d.ended ? Event::end : d.decode(packet);
    if (event == Event::frame) {
        event = d.deliver(rows, video_, pts);
        interlaced_ = d.interlaced;
        topFieldFirst_ = d.topFieldFirst;
    }
    if (event == Event::failed) error = d.failure;
    return event;
}
