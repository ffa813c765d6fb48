// The FFmpeg interfaces that differ between the versions tonquill builds with
// (5.1 and later). The code is written against the current interfaces: each
// function here is the current one, supplied from the older interface where
// a version lacks it. Nothing else in tonquill checks a version.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include <cstddef>
#include <cstdint>
#include <cstring>

// The codec's supported configurations (7.1), and the stream's side data
// kept with its codec parameters (6.1).
#define TONQUILL_HAS_SUPPORTED_CONFIG (LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(61, 13, 100))
#define TONQUILL_HAS_CODED_SIDE_DATA (LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 31, 100))
// The frame's own duration (6.0), and its interlacing in its flags (6.1).
#define TONQUILL_HAS_FRAME_DURATION (LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100))
#define TONQUILL_HAS_INTERLACING_FLAGS (LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(58, 7, 100))

// Matroska's writer keeps a stream's display matrix (6.1).
constexpr bool matroskaHoldsRotation = LIBAVFORMAT_VERSION_INT >= AV_VERSION_INT(60, 16, 100);

// What an encoder takes, each list ended as FFmpeg ends it; null where the
// encoder takes anything.
#if TONQUILL_HAS_SUPPORTED_CONFIG
namespace ffmpeg_versions {
template <typename Value>
const Value* supported(const AVCodec& codec, AVCodecConfig config) {
    const void* values = nullptr;
    if (avcodec_get_supported_config(nullptr, &codec, config, 0, &values, nullptr) < 0) return nullptr;
    return static_cast<const Value*>(values);
}
}  // namespace ffmpeg_versions
inline const AVPixelFormat* encoderPixelFormats(const AVCodec& codec) {
    return ffmpeg_versions::supported<AVPixelFormat>(codec, AV_CODEC_CONFIG_PIX_FORMAT);
}
inline const AVSampleFormat* encoderSampleFormats(const AVCodec& codec) {
    return ffmpeg_versions::supported<AVSampleFormat>(codec, AV_CODEC_CONFIG_SAMPLE_FORMAT);
}
inline const int* encoderSampleRates(const AVCodec& codec) {
    return ffmpeg_versions::supported<int>(codec, AV_CODEC_CONFIG_SAMPLE_RATE);
}
inline const AVChannelLayout* encoderChannelLayouts(const AVCodec& codec) {
    return ffmpeg_versions::supported<AVChannelLayout>(codec, AV_CODEC_CONFIG_CHANNEL_LAYOUT);
}
#else
inline const AVPixelFormat* encoderPixelFormats(const AVCodec& codec) { return codec.pix_fmts; }
inline const AVSampleFormat* encoderSampleFormats(const AVCodec& codec) { return codec.sample_fmts; }
inline const int* encoderSampleRates(const AVCodec& codec) { return codec.supported_samplerates; }
inline const AVChannelLayout* encoderChannelLayouts(const AVCodec& codec) { return codec.ch_layouts; }
#endif

// A stream's side data of `type` (a display matrix, say), or null; `size`
// gets its size.
inline const uint8_t* streamSideData(const AVStream& stream, AVPacketSideDataType type, size_t& size) {
#if TONQUILL_HAS_CODED_SIDE_DATA
    const AVCodecParameters& p = *stream.codecpar;
    const AVPacketSideData* data = av_packet_side_data_get(p.coded_side_data, p.nb_coded_side_data, type);
    size = data ? data->size : 0;
    return data ? data->data : nullptr;
#else
    return av_stream_get_side_data(&stream, type, &size);
#endif
}

// New side data of `type` and `size` bytes for a stream being written, to be
// filled in; null where it cannot be had.
inline uint8_t* newStreamSideData(AVStream& stream, AVPacketSideDataType type, size_t size) {
#if TONQUILL_HAS_CODED_SIDE_DATA
    AVCodecParameters& p = *stream.codecpar;
    AVPacketSideData* data = av_packet_side_data_new(&p.coded_side_data, &p.nb_coded_side_data, type, size, 0);
    return data ? data->data : nullptr;
#else
    return av_stream_new_side_data(&stream, type, size);
#endif
}

// Gives `to` the side data of `from`, after its codec parameters have been
// copied to it (which copies the side data too where it is kept with them).
inline bool copyStreamSideData(const AVStream& from, AVStream& to) {
#if TONQUILL_HAS_CODED_SIDE_DATA
    (void)from;
    (void)to;
    return true;
#else
    for (int i = 0; i < from.nb_side_data; ++i) {
        const AVPacketSideData& s = from.side_data[i];
        uint8_t* data = av_stream_new_side_data(&to, s.type, s.size);
        if (!data) return false;
        std::memcpy(data, s.data, s.size);
    }
    return true;
#endif
}

// How long a decoded frame lasts, in its stream's time base; 0 where unknown.
inline int64_t frameDuration(const AVFrame& frame) {
#if TONQUILL_HAS_FRAME_DURATION
    return frame.duration;
#else
    return frame.pkt_duration;
#endif
}

// A frame's interlacing: whether it is interlaced, and then which field
// comes first.
inline bool isInterlaced(const AVFrame& frame) {
#if TONQUILL_HAS_INTERLACING_FLAGS
    return (frame.flags & AV_FRAME_FLAG_INTERLACED) != 0;
#else
    return frame.interlaced_frame != 0;
#endif
}

inline bool isTopFieldFirst(const AVFrame& frame) {
#if TONQUILL_HAS_INTERLACING_FLAGS
    return (frame.flags & AV_FRAME_FLAG_TOP_FIELD_FIRST) != 0;
#else
    return frame.top_field_first != 0;
#endif
}

inline void setInterlacing(AVFrame& frame, bool interlaced, bool topFieldFirst) {
#if TONQUILL_HAS_INTERLACING_FLAGS
    const int both = AV_FRAME_FLAG_INTERLACED | AV_FRAME_FLAG_TOP_FIELD_FIRST;
    frame.flags = (frame.flags & ~both) | (interlaced ? AV_FRAME_FLAG_INTERLACED : 0) |
                  (topFieldFirst ? AV_FRAME_FLAG_TOP_FIELD_FIRST : 0);
#else
    frame.interlaced_frame = interlaced ? 1 : 0;
    frame.top_field_first = topFieldFirst ? 1 : 0;
#endif
}
