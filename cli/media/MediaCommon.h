// What the clip reader and writer share: the FFmpeg libraries' headers, owners
// for their objects, their error codes in words, and what is known of the
// video stream that the filter corrects.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "cli/media/FfmpegVersions.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/FrameStreams.h"

// "Invalid data found when processing input" and the like, for a return code.
std::string avErrorText(int code);

// The name the libraries open for a file of the user's: "-" is the standard
// stream, and every other name is a file ("file:" before it), never an
// option or a protocol ("cam:1.mp4", "http:x.mp4" are files too).
std::string inputUrl(const std::string& path);
std::string outputUrl(const std::string& path);

// Owners that free the libraries' objects with their own functions.
struct AvFrameFree { void operator()(AVFrame* f) const { av_frame_free(&f); } };
struct AvPacketFree { void operator()(AVPacket* p) const { av_packet_free(&p); } };
struct AvCodecContextFree { void operator()(AVCodecContext* c) const { avcodec_free_context(&c); } };
struct SwsContextFree { void operator()(SwsContext* s) const { sws_freeContext(s); } };
using FramePtr = std::unique_ptr<AVFrame, AvFrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, AvPacketFree>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, AvCodecContextFree>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextFree>;

// A stream's colour description as tagged; AVCOL_*_UNSPECIFIED where it is
// not.
struct ColourTags {
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
};

// How Y'CbCr is turned into RGB and back: the tagged matrix and range, or
// for untagged input what players assume (BT.601 below 720 lines, BT.709
// from 720; limited range).
struct ColourConversion {
    int swsMatrix = SWS_CS_ITU601;  // SWS_CS_ITU601, SWS_CS_ITU709 or SWS_CS_BT2020
    bool fullRange = false;
};

// The matrix of untagged Y'CbCr frames of this height, as players read
// them: standard definition is BT.601, high definition (from 720 lines)
// BT.709.
int matrixForHeight(int height);

// The video stream that the filter corrects, as the reader found it and the
// writer keeps it.
struct VideoDescription {
    FrameGeometry geometry;
    AVRational timeBase{1, 25};       // of the frames' timestamps
    AVRational frameRate{25, 1};      // the stream's average rate, for encoders that want one
    AVRational sampleAspect{0, 1};    // 0/1: not given
    int64_t frameCount = -1;          // from the container; -1 when unknown
    ColourTags tags;
    ColourConversion conversion;
    AVPixelFormat sourceFormat = AV_PIX_FMT_NONE;  // the decoder's
    bool hasAlpha = false;            // the source format carries alpha
    int bitsPerChannel = 8;
    AVFieldOrder fieldOrder = AV_FIELD_UNKNOWN;
    std::vector<uint8_t> displayMatrix;  // the display-rotation side data, 36 bytes, or empty
};
