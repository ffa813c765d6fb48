#include "cli/media/MediaOutput.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/opt.h>
}

#include <cstdio>
#include <cstring>

#include "cli/media/AudioReencoder.h"
#include "cli/media/EncoderChoice.h"
#include "cli/media/MediaInput.h"
#include "cli/media/SideFileOptions.h"
#include "cli/media/WrittenFrames.h"

namespace {

// The output format: the muxer named with --format (or, failing that, the
// one for the extension of that name, so that "mkv" names Matroska), or the
// one for the user's file name.
const AVOutputFormat* outputFormat(const OutputRequest& request) {
    if (request.format.empty()) return av_guess_format(nullptr, request.displayPath.c_str(), nullptr);
    if (const AVOutputFormat* named = av_guess_format(request.format.c_str(), nullptr, nullptr)) return named;
    const std::string asExtension = "output." + request.format;
    return av_guess_format(nullptr, asExtension.c_str(), nullptr);
}

// Formats of sound whose only picture is a cover (mp3, flac, aiff name PNG
// as their video codec for it), or of no picture at all.
bool holdsNoVideo(const AVOutputFormat& format) {
    return format.video_codec == AV_CODEC_ID_NONE ||
           (format.video_codec == AV_CODEC_ID_PNG && format.audio_codec != AV_CODEC_ID_NONE);
}

// Formats that write no file of their own, or write their media into other
// files than the one named (null, playlists and segment lists, tee, network
// streams): an OUTPUT of theirs would not hold the video. A single picture
// is written through image2pipe, straight into its file.
bool writesElsewhere(const AVOutputFormat& format) {
    return (format.flags & AVFMT_NOFILE) && std::strcmp(format.name, "image2") != 0;
}

bool isImage(const AVOutputFormat& format) {
    for (const char* name : {"image2", "image2pipe", "webp"})
        if (std::strcmp(format.name, name) == 0) return true;
    return false;
}

const char* pixelFormatName(AVPixelFormat format) {
    const char* name = av_get_pix_fmt_name(format);
    return name ? name : "none";
}

// Whether a frame of `geometry` can be written in `format`: swscale writes
// it, and its chroma is not subsampled along an odd side (a 4:2:0 frame
// must have even sides; odd frames keep full chroma rather than being
// cropped or padded).
bool fits(AVPixelFormat format, const FrameGeometry& geometry) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (!d || (d->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)) || !sws_isSupportedOutput(format))
        return false;
    const bool odd = geometry.width % 2 != 0 || geometry.height % 2 != 0;
    return !odd || (d->log2_chroma_w == 0 && d->log2_chroma_h == 0);
}

// What the output is made from: the decoder's format, or for raw frames
// 4:2:0 (4:4:4 for odd sides).
AVPixelFormat sourceFormat(const VideoDescription& video) {
    if (video.sourceFormat != AV_PIX_FMT_NONE) return video.sourceFormat;
    const bool even = video.geometry.width % 2 == 0 && video.geometry.height % 2 == 0;
    return even ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV444P;
}

// The encoder's pixel format nearest the source's chroma layout, bit depth
// and alpha; AV_PIX_FMT_NONE where none fits.
AVPixelFormat choosePixelFormat(const AVCodec& codec, const VideoDescription& video) {
    const AVPixelFormat source = sourceFormat(video);
    std::vector<AVPixelFormat> candidates;
    if (const AVPixelFormat* formats = encoderPixelFormats(codec)) {
        for (const AVPixelFormat* p = formats; *p != AV_PIX_FMT_NONE; ++p)
            if (fits(*p, video.geometry)) candidates.push_back(*p);
    } else {
        for (const AVPixelFormat p : {source, AV_PIX_FMT_YUV444P})
            if (fits(p, video.geometry)) candidates.push_back(p);
    }
    if (candidates.empty()) return AV_PIX_FMT_NONE;
    candidates.push_back(AV_PIX_FMT_NONE);
    return avcodec_find_best_pix_fmt_of_list(candidates.data(), source, video.hasAlpha ? 1 : 0, nullptr);
}

// Whether two formats hold the same colour: components, their depths,
// chroma subsampling, RGB or not (packing, byte order and alpha aside).
bool sameColourLayout(AVPixelFormat a, AVPixelFormat b) {
    const AVPixFmtDescriptor* x = av_pix_fmt_desc_get(a);
    const AVPixFmtDescriptor* y = av_pix_fmt_desc_get(b);
    if (!x || !y) return a == b;
    const int colours = x->nb_components - ((x->flags & AV_PIX_FMT_FLAG_ALPHA) ? 1 : 0);
    const uint64_t kind = AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL;
    if (colours != y->nb_components - ((y->flags & AV_PIX_FMT_FLAG_ALPHA) ? 1 : 0) ||
        x->log2_chroma_w != y->log2_chroma_w || x->log2_chroma_h != y->log2_chroma_h ||
        (x->flags & kind) != (y->flags & kind))
        return false;
    for (int i = 0; i < colours; ++i)
        if (x->comp[i].depth != y->comp[i].depth) return false;
    return true;
}

bool hasAlpha(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d && (d->flags & AV_PIX_FMT_FLAG_ALPHA);
}

bool isRgb(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d && (d->flags & AV_PIX_FMT_FLAG_RGB);
}

// The deprecated full-range Y'CbCr formats, and the plain ones they equal.
AVPixelFormat withoutJpegRange(AVPixelFormat format) {
    switch (format) {
        case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
        case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
        case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
        case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
        case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
        default: return format;
    }
}

AVColorSpace matrixTag(int swsMatrix) {
    switch (swsMatrix) {
        case SWS_CS_ITU709: return AVCOL_SPC_BT709;
        case SWS_CS_BT2020: return AVCOL_SPC_BT2020_NCL;
        default: return AVCOL_SPC_SMPTE170M;
    }
}

// The encoder's colour tags, and the conversion from RGB that matches them:
// the input's tags and conversion as they are. RGB output is tagged RGB
// where the input was tagged at all; Y'CbCr made from RGB input is tagged
// with the matrix and range it is made with; JPEG (and the full-range
// formats) are full range whatever the input was.
ColourConversion setColour(AVCodecContext& encoder, const VideoDescription& video) {
    const ColourTags& tags = video.tags;
    encoder.color_primaries = tags.primaries;
    encoder.color_trc = tags.transfer;
    ColourConversion conversion = video.conversion;
    if (isRgb(encoder.pix_fmt)) {
        encoder.colorspace = tags.matrix == AVCOL_SPC_UNSPECIFIED ? AVCOL_SPC_UNSPECIFIED : AVCOL_SPC_RGB;
        encoder.color_range = tags.range == AVCOL_RANGE_UNSPECIFIED ? AVCOL_RANGE_UNSPECIFIED : AVCOL_RANGE_JPEG;
        return conversion;
    }
    if (tags.matrix == AVCOL_SPC_RGB) {
        encoder.colorspace = matrixTag(conversion.swsMatrix);
        encoder.color_range = conversion.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    } else {
        encoder.colorspace = tags.matrix;
        encoder.color_range = tags.range;
    }
    const bool fullOnly = withoutJpegRange(encoder.pix_fmt) != encoder.pix_fmt ||
                          encoder.codec_id == AV_CODEC_ID_MJPEG;
    if (fullOnly && !conversion.fullRange) {
        conversion.fullRange = true;
        encoder.color_range = AVCOL_RANGE_JPEG;
    }
    return conversion;
}

// Gives the encoder `options` ("key=value:key=value"); an option the
// encoder does not know, or a value it refuses, fails with its name.
bool applyOptions(AVCodecContext& encoder, const char* options, std::string& error) {
    AVDictionary* parsed = nullptr;
    if (av_dict_parse_string(&parsed, options, "=", ":", 0) < 0) {
        av_dict_free(&parsed);
        error = std::string("cannot read --video-options \"") + options + "\": give key=value:key=value";
        return false;
    }
    bool ok = true;
    for (const AVDictionaryEntry* e = nullptr; ok && (e = av_dict_get(parsed, "", e, AV_DICT_IGNORE_SUFFIX));) {
        // The pixel format goes by the name ffmpeg's users know it by.
        const char* key = std::strcmp(e->key, "pix_fmt") == 0 ? "pixel_format" : e->key;
        const int rc = av_opt_set(&encoder, key, e->value, AV_OPT_SEARCH_CHILDREN);
        if (rc == AVERROR_OPTION_NOT_FOUND)
            error = std::string("unknown option '") + e->key + "' for encoder " + encoder.codec->name;
        else if (rc < 0)
            error = std::string("bad value '") + e->value + "' for option '" + e->key + "' of encoder " +
                    encoder.codec->name + ": " + avErrorText(rc);
        ok = rc >= 0;
    }
    av_dict_free(&parsed);
    return ok;
}

bool validRational(AVRational r) { return r.num > 0 && r.den > 0; }

// "160x120 at 25 fps", for messages.
std::string clipText(const VideoDescription& video) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.5g", av_q2d(video.frameRate));
    return std::to_string(video.geometry.width) + "x" + std::to_string(video.geometry.height) + " at " + rate +
           " fps";
}

// The QuickTime family of formats: MOV, MP4 and their kin.
bool isQuickTime(const AVOutputFormat& format) {
    for (const char* name : {"mov", "mp4", "ipod", "ismv", "3gp", "3g2", "psp", "f4v"})
        if (std::strcmp(format.name, name) == 0) return true;
    return false;
}

// The muxers of this FFmpeg that write a stream's display matrix: the
// QuickTime family, and Matroska and WebM where their writer does.
bool carriesRotation(const AVOutputFormat& format) {
    if (isQuickTime(format)) return true;
    for (const char* name : {"matroska", "webm"})
        if (matroskaHoldsRotation && std::strcmp(format.name, name) == 0) return true;
    return false;
}

bool turnsOrFlips(const std::vector<uint8_t>& displayMatrix) {
    if (displayMatrix.size() != 36) return false;
    int32_t identity[9];
    av_display_rotation_set(identity, 0);
    return std::memcmp(displayMatrix.data(), identity, sizeof identity) != 0;
}

// Where packets of an input stream go.
struct StreamRoute {
    enum class How { drop, copy, reencode } how = How::drop;
    int outputIndex = -1;
    AVRational inputTimeBase{1, 1};
    AudioReencoder* reencoder = nullptr;
};

// A copy of the input stream's description (not its packets).
int copyStream(AVFormatContext& output, const AVStream& input) {
    AVStream* stream = avformat_new_stream(&output, nullptr);
    if (!stream) return AVERROR(ENOMEM);
    const int rc = avcodec_parameters_copy(stream->codecpar, input.codecpar);
    if (rc < 0) return rc;
    stream->codecpar->codec_tag = 0;  // the output's own tag for the codec
    stream->time_base = input.time_base;
    stream->disposition = input.disposition;
    stream->sample_aspect_ratio = input.sample_aspect_ratio;
    stream->avg_frame_rate = input.avg_frame_rate;
    if (av_dict_copy(&stream->metadata, input.metadata, 0) < 0 || !copyStreamSideData(input, *stream))
        return AVERROR(ENOMEM);
    return stream->index;
}

// Matroska holds attachments (fonts, cover pictures) of any kind, with
// their file names and MIME types, though its writer names no codec for them.
bool takesAsItIs(const AVOutputFormat& format, const AVCodecParameters& p) {
    if (p.codec_type == AVMEDIA_TYPE_ATTACHMENT) return std::strcmp(format.name, "matroska") == 0;
    if (p.codec_type == AVMEDIA_TYPE_AUDIO) return takesAudio(format, p.codec_id);
    return p.codec_id != AV_CODEC_ID_NONE && avformat_query_codec(&format, p.codec_id, FF_COMPLIANCE_NORMAL) == 1;
}

// A QuickTime timecode track: a data stream whose one sample is the start
// time, which its demuxer gives as the stream's "timecode" tag.
bool isTimecodeTrack(const AVStream& stream) {
    return stream.codecpar->codec_type == AVMEDIA_TYPE_DATA &&
           av_dict_get(stream.metadata, "timecode", nullptr, 0) != nullptr;
}

bool keepsTimecode(const AVOutputFormat& format) {
    return isQuickTime(format) || std::strcmp(format.name, "matroska") == 0;
}

// "subtitle, subrip" for a stream.
std::string streamKind(const AVCodecParameters& p) {
    const char* type = av_get_media_type_string(p.codec_type);
    return std::string(type ? type : "unknown") + ", " + avcodec_get_name(p.codec_id);
}

bool copyChapters(AVFormatContext& output, const AVFormatContext& input) {
    if (input.nb_chapters == 0) return true;
    output.chapters = static_cast<AVChapter**>(av_calloc(input.nb_chapters, sizeof(AVChapter*)));
    if (!output.chapters) return false;
    for (unsigned i = 0; i < input.nb_chapters; ++i) {
        const AVChapter& from = *input.chapters[i];
        auto* to = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (!to) return false;
        output.chapters[output.nb_chapters++] = to;
        to->id = from.id;
        to->time_base = from.time_base;
        to->start = from.start;
        to->end = from.end;
        if (av_dict_copy(&to->metadata, from.metadata, 0) < 0) return false;
    }
    return true;
}

}  // namespace

struct MediaOutput::Encoding {
    OutputRequest request;
    VideoDescription video;
    ColourConversion conversion;
    AVFormatContext* muxer = nullptr;
    bool fileOpen = false;  // muxer->pb opened here
    bool image = false;
    bool finished = false;
    CodecContextPtr encoder;
    AVStream* videoStream = nullptr;
    FramePtr frame;
    bool writesAlpha = false;  // the output has alpha, written from the source frame
    PacketPtr encoded;
    PacketPtr copied;
    SwsContextPtr scaler;
    std::vector<StreamRoute> routes;  // by input stream index
    std::vector<std::unique_ptr<AudioReencoder>> reencoders;
    int64_t lastPts = AV_NOPTS_VALUE;  // in the encoder's time base
    int64_t frames = 0;
    WrittenFrames written;

    ~Encoding() {
        reencoders.clear();
        if (!muxer) return;
        if (fileOpen) avio_closep(&muxer->pb);
        avformat_free_context(muxer);
    }

    bool fail(std::string& error, const std::string& what, int code) const {
        error = what + " " + request.displayPath + ": " + avErrorText(code);
        return false;
    }
    bool writeFailed(std::string& error, int code) const { return fail(error, "cannot write", code); }

    bool openVideo(const AVCodec& codec, const MediaInput* input, std::vector<std::string>& notices,
                   std::string& error);
    bool configureEncoder(const AVCodec& codec, std::vector<std::string>& notices, std::string& error);
    void notePixelFormat(const AVCodec& codec, std::vector<std::string>& notices) const;
    bool describeVideoStream(const MediaInput* input);
    bool addOtherStreams(const MediaInput& input, std::vector<std::string>& notices, std::string& error);
    bool routeStream(const AVStream& stream, std::vector<std::string>& notices, std::string& error);
    bool reencodeAudio(const AVStream& stream, std::vector<std::string>& notices);
    bool keepTimecode(const AVStream& stream);
    bool prepareFrames(std::string& error);
    bool writeHeader(std::string& error);
    int64_t nextPts(int64_t pts);
    bool convert(ConstFrameRows frame, ConstFrameRows alphaSource, std::string& error);
    bool encode(const AVFrame* frame, std::string& error);
};

namespace {

// The input's time base (so that a variable rate stays variable), rate,
// sample aspect and field order.
void setTiming(AVCodecContext& enc, const VideoDescription& video) {
    enc.time_base = validRational(video.timeBase) ? video.timeBase : av_inv_q(video.frameRate);
    if (codesFrameNumbers(*enc.codec) && validRational(video.frameRate)) enc.time_base = av_inv_q(video.frameRate);
    if (!validRational(enc.time_base)) enc.time_base = AVRational{1, 25};
    if (validRational(video.frameRate)) enc.framerate = video.frameRate;
    if (validRational(video.sampleAspect)) enc.sample_aspect_ratio = video.sampleAspect;
    enc.field_order = video.fieldOrder;
    // Interlaced pictures coded as such, so that the stream itself says so,
    // where each field has whole chroma rows (as H.264 needs).
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(enc.pix_fmt);
    if (video.fieldOrder != AV_FIELD_UNKNOWN && video.fieldOrder != AV_FIELD_PROGRESSIVE &&
        video.geometry.height % (2 << d->log2_chroma_h) == 0)
        enc.flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
}

}  // namespace

bool MediaOutput::Encoding::configureEncoder(const AVCodec& codec, std::vector<std::string>& notices,
                                             std::string& error) {
    AVCodecContext& enc = *encoder;
    const FrameGeometry& g = video.geometry;
    enc.width = g.width;
    enc.height = g.height;
    enc.pix_fmt = choosePixelFormat(codec, video);
    if (enc.pix_fmt == AV_PIX_FMT_NONE) {
        error = std::string("the encoder ") + codec.name + " has no pixel format for a " + std::to_string(g.width) +
                "x" + std::to_string(g.height) + " frame (" + request.displayPath + ")";
        return false;
    }
    const AVPixelFormat chosen = enc.pix_fmt;
    setTiming(enc, video);
    enc.thread_count = 0;  // as many as the machine has
    if (muxer->oformat->flags & AVFMT_GLOBALHEADER) enc.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (!applyOptions(enc, encoderDefaults(codec), error) || !applyOptions(enc, request.videoOptions.c_str(), error))
        return false;
    if (!fits(enc.pix_fmt, g)) {
        error = std::string("cannot write ") + pixelFormatName(enc.pix_fmt) + " frames of " + std::to_string(g.width) +
                "x" + std::to_string(g.height) + " to " + request.displayPath;
        return false;
    }
    // A pixel format named in --video-options is the user's choice, not a notice.
    if (enc.pix_fmt == chosen) notePixelFormat(codec, notices);
    if (video.hasAlpha && !hasAlpha(enc.pix_fmt))
        notices.push_back(request.displayPath + " cannot hold the input's alpha (" + codec.name + " writes " +
                          pixelFormatName(enc.pix_fmt) + "): its transparency is left out");
    conversion = setColour(enc, video);
    return true;
}

void MediaOutput::Encoding::notePixelFormat(const AVCodec& codec, std::vector<std::string>& notices) const {
    const AVPixelFormat written = encoder->pix_fmt;
    if (video.sourceFormat != AV_PIX_FMT_NONE && !sameColourLayout(written, video.sourceFormat))
        notices.push_back(request.displayPath + " is written as " + pixelFormatName(written) + ": " + codec.name +
                          " cannot keep the input's " + pixelFormatName(video.sourceFormat) + " here");
}

bool MediaOutput::Encoding::describeVideoStream(const MediaInput* input) {
    AVCodecContext& enc = *encoder;
    videoStream->time_base = enc.time_base;
    videoStream->sample_aspect_ratio = enc.sample_aspect_ratio;
    if (validRational(enc.framerate)) videoStream->avg_frame_rate = enc.framerate;
    if (video.displayMatrix.size() == 36) {
        uint8_t* matrix = newStreamSideData(*videoStream, AV_PKT_DATA_DISPLAYMATRIX, 36);
        if (!matrix) return false;
        std::memcpy(matrix, video.displayMatrix.data(), 36);
    }
    if (input && input->videoStreamIndex() >= 0) {
        const AVStream& source = *input->format()->streams[input->videoStreamIndex()];
        videoStream->disposition = source.disposition;
        if (av_dict_copy(&videoStream->metadata, source.metadata, 0) < 0) return false;
        av_dict_set(&videoStream->metadata, "encoder", nullptr, 0);  // it names the input's encoder
    }
    return true;
}

bool MediaOutput::Encoding::openVideo(const AVCodec& codec, const MediaInput* input,
                                      std::vector<std::string>& notices, std::string& error) {
    const FrameGeometry& g = video.geometry;
    if (g.width <= 0 || g.height <= 0 || av_image_check_size(unsigned(g.width), unsigned(g.height), 0, nullptr) < 0) {
        error = "cannot encode " + std::to_string(g.width) + "x" + std::to_string(g.height) + " frames to " +
                request.displayPath + ": the size is out of range";
        return false;
    }
    videoStream = avformat_new_stream(muxer, nullptr);
    encoder.reset(avcodec_alloc_context3(&codec));
    if (!videoStream || !encoder) return fail(error, "cannot encode", AVERROR(ENOMEM));
    if (!configureEncoder(codec, notices, error)) return false;
    quietenEncoder(*encoder);
    const int rc = avcodec_open2(encoder.get(), &codec, nullptr);
    if (rc < 0) {
        // Values an encoder checks only as it opens (a preset's name) are
        // the likeliest cause: the options are named with the error. With
        // tonquill's own settings, it is what the clip is.
        const std::string takes = whatEncoderTakes(codec);
        error = std::string("cannot open the encoder ") + codec.name + " for " + request.displayPath +
                (request.videoOptions.empty() ? "" : " with --video-options \"" + request.videoOptions + "\"") +
                ": " + (request.videoOptions.empty() && !takes.empty() ? "it takes " + takes + "; the clip is " +
                        clipText(video) : avErrorText(rc));
        return false;
    }
    const int copied = avcodec_parameters_from_context(videoStream->codecpar, encoder.get());
    if (copied < 0) return fail(error, "cannot encode", copied);
    if (!describeVideoStream(input)) return fail(error, "cannot encode", AVERROR(ENOMEM));
    if (turnsOrFlips(video.displayMatrix) && !carriesRotation(*muxer->oformat))
        notices.push_back(request.displayPath + " cannot hold the input's display rotation (" +
                          muxer->oformat->name + " format): players show it as stored");
    return true;
}

bool MediaOutput::Encoding::routeStream(const AVStream& stream, std::vector<std::string>& notices,
                                        std::string& error) {
    StreamRoute& route = routes[size_t(stream.index)];
    route.inputTimeBase = stream.time_base;
    const AVCodecParameters& p = *stream.codecpar;
    const AVOutputFormat& format = *muxer->oformat;
    if (takesAsItIs(format, p)) {
        const int index = copyStream(*muxer, stream);
        if (index < 0) return fail(error, "cannot write", index);
        route.how = StreamRoute::How::copy;
        route.outputIndex = index;
        return true;
    }
    if (isTimecodeTrack(stream) && keepsTimecode(format)) return keepTimecode(stream);
    if (p.codec_type == AVMEDIA_TYPE_AUDIO) return reencodeAudio(stream, notices);
    notices.push_back("dropped stream " + std::to_string(stream.index) + " (" + streamKind(p) + ") of the input: the " +
                      format.name + " format does not take it");
    return true;
}

bool MediaOutput::Encoding::reencodeAudio(const AVStream& stream, std::vector<std::string>& notices) {
    StreamRoute& route = routes[size_t(stream.index)];
    const AVCodecParameters& p = *stream.codecpar;
    const std::string format = muxer->oformat->name;
    const std::string what = "stream " + std::to_string(stream.index) + " (" + streamKind(p) + ") of the input";
    std::string reason;
    const AVCodec* codec = chooseAudioEncoder(p, *muxer->oformat, reason);
    std::unique_ptr<AudioReencoder> reencoder = codec ? AudioReencoder::open(stream, muxer, *codec, reason) : nullptr;
    if (!reencoder) {
        notices.push_back("dropped " + what + ": the " + format + " format does not take it and it cannot be "
                          "re-encoded (" + reason + ")");
        return true;
    }
    notices.push_back("re-encoded " + what + " as " + avcodec_get_name(codec->id) + ": the " + format +
                      " format does not take " + avcodec_get_name(p.codec_id));
    route.how = StreamRoute::How::reencode;
    route.outputIndex = reencoder->outputStreamIndex();
    route.reencoder = reencoder.get();
    reencoders.push_back(std::move(reencoder));
    return true;
}

// The output's own timecode track is made from the video stream's
// "timecode" tag (QuickTime), or the tag is kept as it is (Matroska).
bool MediaOutput::Encoding::keepTimecode(const AVStream& stream) {
    const AVDictionaryEntry* timecode = av_dict_get(stream.metadata, "timecode", nullptr, 0);
    return av_dict_set(&videoStream->metadata, "timecode", timecode->value, 0) >= 0;
}

bool MediaOutput::Encoding::addOtherStreams(const MediaInput& input, std::vector<std::string>& notices,
                                            std::string& error) {
    const AVFormatContext& in = *input.format();
    routes.assign(in.nb_streams, StreamRoute{});
    // A picture holds the corrected frame alone.
    if (image) return true;
    for (unsigned i = 0; i < in.nb_streams; ++i)
        if (int(i) != input.videoStreamIndex() && !routeStream(*in.streams[i], notices, error)) return false;
    if (!copyChapters(*muxer, in) || av_dict_copy(&muxer->metadata, in.metadata, 0) < 0)
        return fail(error, "cannot write", AVERROR(ENOMEM));
    // The muxer names the program that writes the file.
    av_dict_set(&muxer->metadata, "encoder", nullptr, 0);
    return true;
}

bool MediaOutput::Encoding::prepareFrames(std::string& error) {
    const FrameGeometry& g = video.geometry;
    const AVPixelFormat format = encoder->pix_fmt;
    frame.reset(av_frame_alloc());
    encoded.reset(av_packet_alloc());
    copied.reset(av_packet_alloc());
    if (!frame || !encoded || !copied) return fail(error, "cannot encode", AVERROR(ENOMEM));
    frame->format = format;
    frame->width = g.width;
    frame->height = g.height;
    const int rc = av_frame_get_buffer(frame.get(), 0);
    if (rc < 0) return fail(error, "cannot encode", rc);
    // The filter's frames carry 0 in their fourth byte: swscale takes the
    // colour only, and the output's alpha is written apart (swscale's own
    // alpha into Y'CbCrA is off by one in places).
    writesAlpha = hasAlpha(format);
    const AVPixelFormat from = AV_PIX_FMT_BGR0;
    scaler.reset(sws_getContext(g.width, g.height, from, g.width, g.height, format,
                                SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr));
    if (!scaler) {
        error = std::string("cannot convert frames to ") + pixelFormatName(format) + " for " + request.displayPath;
        return false;
    }
    if (!isRgb(format)) {
        const int* coefficients = sws_getCoefficients(conversion.swsMatrix);
        sws_setColorspaceDetails(scaler.get(), coefficients, 1, coefficients, conversion.fullRange ? 1 : 0, 0,
                                 1 << 16, 1 << 16);
    }
    return true;
}

bool MediaOutput::Encoding::writeHeader(std::string& error) {
    if (!(muxer->oformat->flags & AVFMT_NOFILE)) {
        const int rc = avio_open(&muxer->pb, outputUrl(request.writePath).c_str(), AVIO_FLAG_WRITE);
        if (rc < 0) return writeFailed(error, rc);
        fileOpen = true;
        if (isQuickTime(*muxer->oformat) && !(muxer->pb->seekable & AVIO_SEEKABLE_NORMAL)) {
            error = "cannot write " + request.displayPath + " as " + muxer->oformat->name +
                    " to a pipe: MP4 and MOV go back to the start to write their index once the frames are "
                    "written, which a pipe cannot; write to a file, or name --format matroska";
            return false;
        }
    }
    const int rc = avformat_write_header(muxer, nullptr);
    if (rc < 0) return writeFailed(error, rc);
    return true;
}

MediaOutput::~MediaOutput() = default;

bool MediaOutput::check(const OutputRequest& request, std::string& error) {
    const AVOutputFormat* format = outputFormat(request);
    if (!format) {
        error = request.format.empty()
                    ? "cannot tell the format of " + request.displayPath + " from its extension; name one with --format"
                    : "unknown format '" + request.format + "' for " + request.displayPath +
                          ": this FFmpeg writes no such format";
        return false;
    }
    if (writesElsewhere(*format)) {
        error = "the " + std::string(format->name) + " format writes no file " + request.displayPath +
                " of its own to hold the video; tonquill writes one file: choose another format";
        return false;
    }
    if (holdsNoVideo(*format)) {
        error = request.displayPath + " is an audio-only format (" + format->name + "): tonquill writes video";
        return false;
    }
    const std::string writer = sideFileOption(request.videoOptions);
    if (!writer.empty()) {
        error = "--video-options \"" + writer + "\" has the encoder write files of its own beside " +
                request.displayPath + "; tonquill writes only the files it is given";
        return false;
    }
    return true;
}

bool MediaOutput::isImageFormat(const OutputRequest& request) {
    const AVOutputFormat* format = outputFormat(request);
    return format && isImage(*format);
}

std::unique_ptr<MediaOutput> MediaOutput::open(const OutputRequest& request, const VideoDescription& video,
                                               const MediaInput* input, std::vector<std::string>& notices,
                                               std::string& error) {
    if (!check(request, error)) return nullptr;
    const AVOutputFormat* format = outputFormat(request);
    const AVCodec* codec = findEncoder(request, *format, error);
    if (!codec) return nullptr;
    auto e = std::make_unique<Encoding>();
    e->request = request;
    e->video = video;
    e->image = isImage(*format);
    // One picture, written straight to the file opened here (so that a full
    // disk is seen when it is closed), not as a numbered sequence.
    if (std::strcmp(format->name, "image2") == 0) format = av_guess_format("image2pipe", nullptr, nullptr);
    const int rc = avformat_alloc_output_context2(&e->muxer, format, nullptr, outputUrl(request.writePath).c_str());
    if (rc < 0 || !e->muxer) {
        e->writeFailed(error, rc < 0 ? rc : AVERROR(ENOMEM));
        return nullptr;
    }
    // The same input gives the same bytes on every run: no random segment
    // ids or writing dates in the container.
    e->muxer->flags |= AVFMT_FLAG_BITEXACT;
    // FLAC, Opus and TrueHD in MP4 are registered mappings that older
    // writers still call experimental: a user copying them expects them kept.
    if (isQuickTime(*format)) e->muxer->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    if (!e->openVideo(*codec, input, notices, error)) return nullptr;
    if (input && !e->addOtherStreams(*input, notices, error)) return nullptr;
    if (!e->prepareFrames(error) || !e->writeHeader(error)) return nullptr;
    std::unique_ptr<MediaOutput> output(new MediaOutput);
    output->encoding_ = std::move(e);
    return output;
}

// Timestamps as given; one that is missing or does not follow the last
// comes right after it, as every encoder and muxer needs them increasing.
int64_t MediaOutput::Encoding::nextPts(int64_t pts) {
    if (pts == AV_NOPTS_VALUE || (lastPts != AV_NOPTS_VALUE && pts <= lastPts))
        pts = lastPts == AV_NOPTS_VALUE ? 0 : lastPts + 1;
    lastPts = pts;
    return pts;
}

namespace {

// `alpha` (8 bits) at `depth` bits, its bits repeated below it (so that
// the top 8 bits read back as `alpha`).
unsigned widenAlpha(uint8_t alpha, int depth) {
    if (depth <= 8) return unsigned(alpha) >> (8 - depth);
    return (unsigned(alpha) << (depth - 8)) | (unsigned(alpha) >> (16 - depth));
}

// Writes one row of alpha into the alpha component `c` of a frame of
// `format`: bytes, 16-bit words or 32-bit floats, each in its place.
void writeAlphaRow(const AVPixFmtDescriptor& format, const AVComponentDescriptor& c, uint8_t* row,
                   const uint8_t* alpha, size_t alphaStep, int32_t width) {
    const bool bigEndian = format.flags & AV_PIX_FMT_FLAG_BE;
    uint8_t* p = row + c.offset;
    for (int32_t x = 0; x < width; ++x, p += c.step) {
        const uint8_t a = alpha ? alpha[size_t(x) * alphaStep] : 255;
        if (format.flags & AV_PIX_FMT_FLAG_FLOAT) {
            const float value = float(a) / 255.0f;
            uint32_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            bigEndian ? AV_WB32(p, bits) : AV_WL32(p, bits);
        } else if (c.depth + c.shift <= 8) {
            *p = uint8_t(widenAlpha(a, c.depth) << c.shift);
        } else {
            const unsigned value = widenAlpha(a, c.depth) << c.shift;
            bigEndian ? AV_WB16(p, value) : AV_WL16(p, value);
        }
    }
}

}  // namespace

bool MediaOutput::Encoding::convert(ConstFrameRows colour, ConstFrameRows alphaSource, std::string& error) {
    const FrameGeometry& g = video.geometry;
    const uint8_t* source = colour.top;
    const int stride = int(colour.step);
    const int rc = sws_scale(scaler.get(), &source, &stride, 0, g.height, frame->data, frame->linesize);
    if (rc < 0) return fail(error, "cannot convert a frame for", rc);
    if (!writesAlpha) return true;
    // Alpha is the last component of every format that has it.
    const AVPixFmtDescriptor& d = *av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    const AVComponentDescriptor& c = d.comp[d.nb_components - 1];
    const bool given = video.hasAlpha && alphaSource.top;
    for (int32_t y = 0; y < g.height; ++y)
        writeAlphaRow(d, c, frame->data[c.plane] + ptrdiff_t{y} * frame->linesize[c.plane],
                      given ? alphaSource.row(y) + 3 : nullptr, 4, g.width);
    return true;
}

bool MediaOutput::Encoding::encode(const AVFrame* input, std::string& error) {
    AVCodecContext* enc = encoder.get();
    int rc = avcodec_send_frame(enc, input);
    for (; rc >= 0;) {
        rc = avcodec_receive_packet(enc, encoded.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) break;
        av_packet_rescale_ts(encoded.get(), enc->time_base, videoStream->time_base);
        encoded->stream_index = videoStream->index;
        written.packetMuxed();
        // Takes the packet's reference, even when it fails.
        const int written = av_interleaved_write_frame(muxer, encoded.get());
        if (written < 0) return writeFailed(error, written);
    }
    error = "cannot encode " + request.displayPath + " at frame " + std::to_string(frames) + ": " + avErrorText(rc);
    return false;
}

bool MediaOutput::writeFrame(ConstFrameRows frame, ConstFrameRows alphaSource, int64_t pts, bool interlaced,
                             bool topFieldFirst, std::string& error) {
    Encoding& e = *encoding_;
    if (e.image && e.frames > 0) return true;  // a picture is the first frame
    AVFrame* f = e.frame.get();
    const int rc = av_frame_make_writable(f);
    if (rc < 0) return e.fail(error, "cannot encode", rc);
    if (!e.convert(frame, alphaSource, error)) return false;
    f->pts = e.nextPts(pts == AV_NOPTS_VALUE ? pts
                                             : av_rescale_q_rnd(pts, e.video.timeBase, e.encoder->time_base,
                                                                AV_ROUND_NEAR_INF));
    e.written.frameSent(f->pts, e.encoder->time_base);
    setInterlacing(*f, interlaced, topFieldFirst);
    f->pict_type = AV_PICTURE_TYPE_NONE;
    ++e.frames;
    return e.encode(f, error);
}

bool MediaOutput::writePacket(const AVPacket& packet, std::string& error) {
    Encoding& e = *encoding_;
    if (packet.stream_index < 0 || size_t(packet.stream_index) >= e.routes.size()) return true;
    const StreamRoute& route = e.routes[size_t(packet.stream_index)];
    switch (route.how) {
        case StreamRoute::How::drop: return true;
        case StreamRoute::How::reencode: return route.reencoder->write(packet, error);
        case StreamRoute::How::copy: break;
    }
    // Samples an edit list leaves out of the presentation.
    if (packet.flags & AV_PKT_FLAG_DISCARD) return true;
    AVPacket* p = e.copied.get();
    int rc = av_packet_ref(p, &packet);
    if (rc < 0) return e.writeFailed(error, rc);
    av_packet_rescale_ts(p, route.inputTimeBase, e.muxer->streams[route.outputIndex]->time_base);
    p->stream_index = route.outputIndex;
    p->pos = -1;
    rc = av_interleaved_write_frame(e.muxer, p);
    if (rc < 0) return e.writeFailed(error, rc);
    return true;
}

bool MediaOutput::finish(std::string& error) {
    Encoding& e = *encoding_;
    if (e.finished) return true;
    if (!e.encode(nullptr, error) || !e.written.checkEncoded(e.request.displayPath, error)) return false;
    for (const auto& reencoder : e.reencoders)
        if (!reencoder->finish(error)) return false;
    int rc = av_write_trailer(e.muxer);
    if (rc < 0) return e.writeFailed(error, rc);
    if (e.fileOpen) {
        e.fileOpen = false;
        rc = avio_closep(&e.muxer->pb);
        if (rc < 0) return e.writeFailed(error, rc);
    }
    if (!e.written.checkFile(e.request.writePath, e.request.displayPath, e.videoStream->index, e.image, error))
        return false;
    e.finished = true;
    return true;
}
