#include "cli/media/EncoderChoice.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <cstdlib>
#include <cstring>

namespace {

// The encoder when none is named: H.264 at a high constant quality for the
// common clip formats (and for MPEG-TS and 3GP, whose own defaults, MPEG-2
// and H.263, are older and H.263 takes five sizes only), VP9 for WebM,
// MPEG-2 for MPEG program streams (whose own is MPEG-1), else the format's
// own (Theora for Ogg, DV for DV, MPEG-2 for MXF; for a picture, the one its
// extension names).
const AVCodec* defaultEncoder(const AVOutputFormat& format, const std::string& displayPath) {
    static const struct {
        const char* format;
        const char* encoder;
    } chosen[] = {{"mp4", "libx264"},      {"ipod", "libx264"}, {"mov", "libx264"},
                  {"matroska", "libx264"}, {"mpegts", "libx264"}, {"3gp", "libx264"},
                  {"webm", "libvpx-vp9"},  {"mpeg", "mpeg2video"}, {"vob", "mpeg2video"}};
    for (const auto& c : chosen)
        if (std::strcmp(format.name, c.format) == 0)
            if (const AVCodec* codec = avcodec_find_encoder_by_name(c.encoder)) return codec;
    const AVCodecID guessed = av_guess_codec(&format, nullptr, displayPath.c_str(), nullptr, AVMEDIA_TYPE_VIDEO);
    return avcodec_find_encoder(guessed != AV_CODEC_ID_NONE ? guessed : format.video_codec);
}

}  // namespace

// High quality for the encoders of the common formats: JPEG and MPEG-1/2 at
// quantiser 2 (2 * FF_QP2LAMBDA), Theora at 7 of 10.
const char* encoderDefaults(const AVCodec& codec) {
    static const struct {
        const char* encoder;
        const char* options;
    } defaults[] = {{"libx264", "crf=18:preset=medium"},
                    {"libvpx-vp9", "crf=30:b=0"},
                    {"mjpeg", "flags=+qscale:global_quality=236"},
                    {"mpeg2video", "flags=+qscale:global_quality=236"},
                    {"mpeg1video", "flags=+qscale:global_quality=236"},
                    {"libtheora", "flags=+qscale:global_quality=826"}};
    for (const auto& d : defaults)
        if (std::strcmp(codec.name, d.encoder) == 0) return d.options;
    return "";
}

const AVCodec* findEncoder(const ClipOutput& request, const AVOutputFormat& format, std::string& error) {
    const AVCodec* codec = request.videoCodec.empty() ? defaultEncoder(format, request.displayPath)
                                                      : avcodec_find_encoder_by_name(request.videoCodec.c_str());
    if (!codec) {
        error = request.videoCodec.empty()
                    ? "no video encoder for the " + std::string(format.name) + " format of " + request.displayPath +
                          " in this FFmpeg; name one with --video-codec"
                    : "unknown video codec '" + request.videoCodec + "': this FFmpeg has no such encoder";
        return nullptr;
    }
    if (codec->type != AVMEDIA_TYPE_VIDEO) {
        error = "'" + request.videoCodec + "' is not a video encoder";
        return nullptr;
    }
    if (avformat_query_codec(&format, codec->id, FF_COMPLIANCE_NORMAL) == 0) {
        error = "the " + std::string(format.name) + " format of " + request.displayPath + " does not take " +
                codec->name + " video";
        return nullptr;
    }
    return codec;
}

// MPEG-1 and MPEG-2 code one of their standard rates, H.261 and H.263 a
// frame count at the stream's rate, Theora's and DV's containers count frames.
bool codesFrameNumbers(const AVCodec& codec) {
    switch (codec.id) {
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_H261:
    case AV_CODEC_ID_H263:
    case AV_CODEC_ID_H263P:
    case AV_CODEC_ID_THEORA:
    case AV_CODEC_ID_DVVIDEO: return true;
    default: return false;
    }
}

std::string whatEncoderTakes(const AVCodec& codec) {
    switch (codec.id) {
    case AV_CODEC_ID_DVVIDEO:
        return "DV frames only: 720x576 at 25 fps or 720x480 at 29.97 fps (and DV's HD sizes); write another "
               "format, or scale and retime the clip first";
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
        return "23.976, 24, 25, 29.97, 30, 50, 59.94 or 60 frames a second only (name another encoder with "
               "--video-codec)";
    case AV_CODEC_ID_H263:
        return "frames of 128x96, 176x144, 352x288, 704x576 or 1408x1152 only (name another encoder with "
               "--video-codec)";
    default: return {};
    }
}

void quietenEncoder(AVCodecContext& encoder) {
    if (std::strcmp(encoder.codec->name, "libx265") == 0) {
        AVDictionary* parameters = nullptr;
        if (av_opt_get_dict_val(encoder.priv_data, "x265-params", 0, &parameters) >= 0) {
            // None at all: x265 writes even errors it works past (a CPU mask
            // it cannot make where processors are hidden); why it refuses a
            // clip comes in tonquill's own message.
            if (!av_dict_get(parameters, "log-level", nullptr, 0)) av_dict_set(&parameters, "log-level", "none", 0);
            av_opt_set_dict_val(encoder.priv_data, "x265-params", parameters, 0);
        }
        av_dict_free(&parameters);
    }
    // SVT-AV1 reads its level from the environment as it opens (0: fatal
    // errors only; why it refuses a clip comes in tonquill's own message);
    // a level the user set stays.
    if (std::strcmp(encoder.codec->name, "libsvtav1") == 0) setenv("SVT_LOG", "0", 0);
}
