// Clips and pictures written from the filter's frames: colour converted back
// with the input's matrix and tagged as the input was, geometry, timestamps
// and alpha kept, the encoder and its options checked before anything is
// written. Each output is read back through FFmpeg's libraries.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/display.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "cli/media/MediaInput.h"
#include "cli/media/MediaOutput.h"

namespace {

namespace fs = std::filesystem;

// The libraries' own messages stay out of the test's output, as the command
// keeps them from the user.
const bool quiet = [] {
    // Runs once during static initialisation, before any test, because `quiet` is a
    // namespace-scope constant whose initialiser is this lambda; the returned value itself is
    // never read.
    av_log_set_level(AV_LOG_QUIET);
    return true;
}();

// A fresh directory per test under /tmp, removed with everything in it when the test's Scratch
// goes out of scope; path() joins a file name onto it.
struct Scratch {
    fs::path dir;
    Scratch() {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern has to be a writable array
        // rather than a string literal.
        char pattern[] = "/tmp/tonquill-media-output-XXXXXX";
        dir = mkdtemp(pattern);
    }
    ~Scratch() {
        // The error_code overload keeps remove_all from throwing out of the destructor when the
        // directory is already gone or cannot be removed.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
};

// A frame as the command keeps it: bottom-up, four bytes a pixel.
struct Frame {
    FrameGeometry geometry;
    std::vector<uint8_t> pixels;
    // The buffer is sized by geometry.bytes() and paint is called once per pixel; bottomUpRows
    // maps image row y (counted from the top) to where that row sits in the bottom-up buffer, so a
    // painter's y means the same as Clip::at's y when the file is read back.
    Frame(FrameGeometry g, const std::function<void(int32_t x, int32_t y, uint8_t* bgra)>& paint)
        : geometry(g), pixels(g.bytes()) {
        FrameRows rows = bottomUpRows(pixels.data(), g);
        for (int32_t y = 0; y < g.height; ++y)
            for (int32_t x = 0; x < g.width; ++x) paint(x, y, rows.row(y) + ptrdiff_t{x} * 4);
    }
    // A read-only view into this Frame's own buffer; it is only valid while the Frame is alive.
    ConstFrameRows rows() const { return bottomUpRows(pixels.data(), geometry); }
};

// Every pixel gets the same blue, green and red bytes; the fourth byte defaults to 0, which is
// what the filter leaves there.
Frame flat(FrameGeometry g, uint8_t b, uint8_t gr, uint8_t r, uint8_t fourth = 0) {
    return Frame(g, [&](int32_t, int32_t, uint8_t* p) {
        p[0] = b;
        p[1] = gr;
        p[2] = r;
        p[3] = fourth;
    });
}

// Time base 1/25 with 25 frames a second, so the timestamps 0, 1, 2 that write() uses by default
// are one frame apart; tags and conversion stay at their defaults, which is the untagged case.
VideoDescription describe(FrameGeometry g, AVPixelFormat source) {
    VideoDescription v;
    v.geometry = g;
    v.sourceFormat = source;
    v.timeBase = {1, 25};
    v.frameRate = {25, 1};
    return v;
}

// All four tags are set to BT.709 with limited (MPEG) range, and the conversion back to YUV uses
// the BT.709 matrix; the false means not full range.
VideoDescription bt709(VideoDescription v) {
    v.tags = {AVCOL_SPC_BT709, AVCOL_PRI_BT709, AVCOL_TRC_BT709, AVCOL_RANGE_MPEG};
    v.conversion = {SWS_CS_ITU709, false};
    return v;
}

// The result of one write(): ok is true only when open, every writeFrame and finish all succeeded,
// error holds the first failure, and notices holds what MediaOutput reported along the way.
struct Written {
    bool ok = false;
    std::string error;
    std::vector<std::string> notices;
};

// Writes `colour` frames (alpha from `alpha`, or the colour frames' own
// fourth byte where none are given) with timestamps 0, 1, 2... or `pts`.
Written write(const OutputRequest& request, const VideoDescription& video, const std::vector<Frame>& colour,
              const std::vector<Frame>& alpha = {}, std::vector<int64_t> pts = {}) {
    Written w;
    // No media input is passed, so only the video stream is written. On refusal open returns null
    // with error set, and ok stays false.
    auto output = MediaOutput::open(request, video, nullptr, w.notices, w.error);
    if (!output) return w;
    for (size_t i = 0; i < colour.size(); ++i) {
        // Without separate alpha frames the colour frame is also the alpha source, so its own
        // fourth byte is what gets written as alpha.
        const ConstFrameRows alphaRows = alpha.empty() ? colour[i].rows() : alpha[i].rows();
        const int64_t t = pts.empty() ? int64_t(i) : pts[i];
        // Stops at the first failed frame, and finish is then never called.
        if (!output->writeFrame(colour[i].rows(), alphaRows, t, false, false, w.error)) return w;
    }
    w.ok = output->finish(w.error);
    return w;
}

// displayPath is only the file name, and that is what MediaOutput puts into its messages (e.g.
// "a.mp4" in the refusal test), not the scratch directory path.
OutputRequest request(const std::string& path, const std::string& codec = {}, const std::string& options = {}) {
    OutputRequest r;
    r.writePath = path;
    r.displayPath = fs::path(path).filename().string();
    r.videoCodec = codec;
    r.videoOptions = options;
    return r;
}

// What a written file holds, read back through the libraries: the video
// stream's parameters, its packets' timestamps in order, and its frames
// as top-down BGRA converted with the given matrix and range.
struct Clip {
    std::string error;
    // Owned copy of the stream parameters, freed in the destructor; copying is deleted so they are
    // freed exactly once.
    AVCodecParameters* params = nullptr;
    AVRational timeBase{0, 1};
    AVRational streamAspect{0, 1};
    // Stays NaN when the stream carries no display matrix.
    double rotation = NAN;
    // One entry per video packet, sorted ascending once reading ends, so it is in presentation
    // order.
    std::vector<int64_t> pts;
    std::vector<std::vector<uint8_t>> frames;
    // The decoded alpha, where the stream has it, top 8 bits, top-down.
    std::vector<std::vector<uint8_t>> alpha;
    Clip() = default;
    Clip(const Clip&) = delete;
    ~Clip() { avcodec_parameters_free(&params); }
    // Valid only after readClip succeeded, because params is null until then.
    AVPixelFormat format() const { return AVPixelFormat(params->format); }
    // Pixel (x, y) of frame `f`, image row y counted from the top.
    const uint8_t* at(size_t f, int32_t x, int32_t y) const {
        // Frames are tightly packed, top-down, four bytes a pixel. For example, in a 64-wide frame
        // pixel (31, 23) starts at byte (23 * 64 + 31) * 4 = 6012.
        return frames[f].data() + (size_t(y) * size_t(params->width) + size_t(x)) * 4;
    }
};

// The range is the file's (limited where it does not say) unless given.
void readClip(const std::string& path, Clip& clip, int swsMatrix = SWS_CS_ITU601, int fullRange = -1) {
    AVFormatContext* format = nullptr;
    // avformat_close_input accepts the context either way: on an open failure it is still null, on
    // a stream-info failure it is open.
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0) {
        clip.error = "cannot open " + path;
        avformat_close_input(&format);
        return;
    }
    // A fatal assertion returns from readClip itself, leaving the clip without params, and the
    // test is marked failed.
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    ASSERT_GE(index, 0);
    const AVStream* stream = format->streams[index];
    clip.params = avcodec_parameters_alloc();
    // Copied because the stream and its parameters are freed when the input is closed at the end
    // of readClip.
    avcodec_parameters_copy(clip.params, stream->codecpar);
    clip.timeBase = stream->time_base;
    clip.streamAspect = stream->sample_aspect_ratio;
    size_t matrixSize = 0;
    // Where the stream has display-matrix side data, the rotation is read from it in degrees.
    if (const uint8_t* m = streamSideData(*stream, AV_PKT_DATA_DISPLAYMATRIX, matrixSize))
        clip.rotation = av_display_rotation_get(reinterpret_cast<const int32_t*>(m));

    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    CodecContextPtr decoder(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder.get(), stream->codecpar);
    ASSERT_EQ(avcodec_open2(decoder.get(), codec, nullptr), 0);
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    FramePtr converted(av_frame_alloc());
    SwsContextPtr scaler;
    // Drains every frame the decoder has ready. It is called after each packet and again after the
    // flush, so frames the decoder holds back are not lost.
    auto take = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
            // The scaler is built once, from the first decoded frame's size and format, and reused
            // for every later frame.
            if (!scaler) {
                scaler.reset(sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                            frame->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr,
                                            nullptr, nullptr));
                const int* c = sws_getCoefficients(swsMatrix);
                const AVPixelFormat f = AVPixelFormat(frame->format);
                // The YUVJ formats are full range by definition, whatever color_range says.
                const bool jpeg = f == AV_PIX_FMT_YUVJ420P || f == AV_PIX_FMT_YUVJ422P || f == AV_PIX_FMT_YUVJ444P;
                // An explicit 0 or 1 from the caller wins; -1 falls back to the file. For example,
                // readClip(path, clip) on a yuvj422p JPEG gives 1, while passing false forces
                // limited range.
                const int range = fullRange >= 0 ? fullRange : (jpeg || frame->color_range == AVCOL_RANGE_JPEG);
                // The output side is full-range BGRA. Brightness 0 and contrast and saturation of
                // 1 << 16 (1.0 in 16.16 fixed point) leave the values otherwise untouched.
                sws_setColorspaceDetails(scaler.get(), c, range, c, 1, 0, 1 << 16, 1 << 16);
            }
            const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
            if (d->flags & AV_PIX_FMT_FLAG_ALPHA) {
                // As decoded, not through swscale (whose alpha is not exact).
                const int c = d->nb_components - 1, depth = d->comp[c].depth;
                std::vector<uint16_t> row(size_t(frame->width));
                std::vector<uint8_t> alpha;
                for (int y = 0; y < frame->height; ++y) {
                    // Reads one row of component c into 16-bit elements (the final 2), with no
                    // palette lookup.
                    av_read_image_line2(row.data(), const_cast<const uint8_t**>(frame->data), frame->linesize, d, 0, y,
                                        c, frame->width, 0, 2);
                    for (const uint16_t a : row) alpha.push_back(uint8_t(a >> (depth - 8)));
                }
                clip.alpha.push_back(std::move(alpha));
            }
            // swscale writes past the end of a row: into a padded frame first.
            converted->format = AV_PIX_FMT_BGRA;
            converted->width = frame->width;
            converted->height = frame->height;
            ASSERT_EQ(av_frame_get_buffer(converted.get(), 0), 0);
            sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, converted->data,
                      converted->linesize);
            // Copying row by row drops the linesize padding, giving the tight layout that at()
            // indexes.
            const size_t rowBytes = size_t(frame->width) * 4;
            std::vector<uint8_t> bgra(rowBytes * size_t(frame->height));
            for (int y = 0; y < frame->height; ++y)
                std::memcpy(bgra.data() + size_t(y) * rowBytes, converted->data[0] + y * converted->linesize[0],
                            rowBytes);
            clip.frames.push_back(std::move(bgra));
            av_frame_unref(converted.get());
        }
    };
    while (av_read_frame(format, packet.get()) >= 0) {
        if (packet->stream_index == index) {
            // Recorded per packet in demux order, before decoding; these are container timestamps,
            // not decoded-frame timestamps.
            clip.pts.push_back(packet->pts);
            avcodec_send_packet(decoder.get(), packet.get());
            take();
        }
        av_packet_unref(packet.get());
    }
    // A null packet puts the decoder into draining, so the take() that follows returns the delayed
    // frames.
    avcodec_send_packet(decoder.get(), nullptr);
    take();
    std::sort(clip.pts.begin(), clip.pts.end());
    avformat_close_input(&format);
}

bool encoderHas(const char* name, AVPixelFormat format) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    // A missing encoder, or one that lists no formats, counts as not having the format.
    const AVPixelFormat* formats = codec ? encoderPixelFormats(*codec) : nullptr;
    if (!formats) return false;
    for (const AVPixelFormat* p = formats; *p != AV_PIX_FMT_NONE; ++p)
        if (*p == format) return true;
    return false;
}

// The format comes from --format when one is given, otherwise from the extension with case
// ignored; formats that hold only audio are refused, and so is a name or extension that identifies
// no format.
TEST(MediaOutputCheck, FormatFromTheNameOrTheExtensionAndItMustHoldVideo) {
    const struct {
        const char* path;
        const char* format;
        // When refusal is empty, error.find("") returns 0, so the second check passes for accepted
        // paths whatever error holds.
        const char* refusal;  // empty: accepted
        bool image;
    } cases[] = {
        {"out.mp4", "", "", false},
        {"out.MKV", "", "", false},
        {"out.webm", "", "", false},
        {"out.png", "", "", true},
        {"out.jpg", "", "", true},
        {"out.mp3", "", "out.mp3 is an audio-only format (mp3): tonquill writes video", false},
        {"out.wav", "", "out.wav is an audio-only format (wav)", false},
        {"out.flac", "", "audio-only format (flac)", false},
        {"out.mka", "", "audio-only", false},
        {"out.xyz", "", "cannot tell the format of out.xyz from its extension; name one with --format", false},
        {"out", "", "cannot tell the format of out from its extension", false},
        {"out.xyz", "matroska", "", false},
        {"out.xyz", "mkv", "", false},
        {"out.xyz", "png", "", true},
        {"out.mkv", "mp3", "audio-only", false},
        {"out.mkv", "nonesuch", "unknown format 'nonesuch'", false},
    };
    for (const auto& c : cases) {
        OutputRequest r = request(c.path);
        r.format = c.format;
        std::string error;
        const bool accepted = MediaOutput::check(r, error);
        EXPECT_EQ(accepted, *c.refusal == 0) << c.path << " " << c.format << ": " << error;
        // For refused cases the expected text may be only a part of the message, so find is used
        // rather than equality.
        EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
        EXPECT_EQ(MediaOutput::isImageFormat(r), c.image) << c.path << " " << c.format;
    }
}

TEST(MediaOutputColour, TaggedClipsKeepTheirTagsAndMatrix) {
    Scratch scratch;
    const FrameGeometry g{64, 48};
    // Far enough from grey that BT.601 and BT.709 tell it apart.
    const uint8_t b = 40, gr = 180, r = 220;
    // Three identical frames; the last one is checked, so anything that differs after the first
    // frame would show.
    const std::vector<Frame> frames(3, flat(g, b, gr, r));
    for (const char* name : {"tagged.mkv", "tagged.mp4", "tagged.mov", "tagged.webm"}) {
        SCOPED_TRACE(name);
        const std::string path = scratch.path(name);
        const Written w = write(request(path), bt709(describe(g, AV_PIX_FMT_YUV420P)), frames);
        ASSERT_TRUE(w.ok) << w.error;
        EXPECT_TRUE(w.notices.empty());
        Clip clip;
        // Decoded with BT.709 at limited range, matching the tags written, so the colour should
        // come back within 2 of the source.
        readClip(path, clip, SWS_CS_ITU709, false);
        ASSERT_EQ(clip.error, "");
        EXPECT_EQ(clip.params->color_space, AVCOL_SPC_BT709);
        EXPECT_EQ(clip.params->color_primaries, AVCOL_PRI_BT709);
        EXPECT_EQ(clip.params->color_trc, AVCOL_TRC_BT709);
        EXPECT_EQ(clip.params->color_range, AVCOL_RANGE_MPEG);
        EXPECT_EQ(clip.format(), AV_PIX_FMT_YUV420P);
        ASSERT_EQ(clip.frames.size(), 3u);
        // The centre of the 64 × 48 frame, in the third frame.
        const uint8_t* p = clip.at(2, 31, 23);
        EXPECT_NEAR(p[0], b, 2);
        EXPECT_NEAR(p[1], gr, 2);
        EXPECT_NEAR(p[2], r, 2);
        // Read with the other matrix, the same file is visibly off.
        Clip other;
        readClip(path, other, SWS_CS_ITU601, false);
        const uint8_t* q = other.at(2, 31, 23);
        // A summed error above 10 across the three channels proves the file was converted with
        // BT.709 and not BT.601.
        EXPECT_GT(std::abs(q[0] - b) + std::abs(q[1] - gr) + std::abs(q[2] - r), 10);
    }
}

TEST(MediaOutputColour, UntaggedStaysUntaggedAndFullRangeIsKept) {
    Scratch scratch;
    const FrameGeometry g{64, 48};
    const std::vector<Frame> frames(2, flat(g, 30, 100, 240));
    {
        const std::string path = scratch.path("untagged.mkv");
        // No tags and no conversion set: the stream must say unspecified, and the range must not
        // read back as full.
        const Written w = write(request(path), describe(g, AV_PIX_FMT_YUV420P), frames);
        ASSERT_TRUE(w.ok) << w.error;
        Clip clip;
        readClip(path, clip, SWS_CS_ITU601, false);
        EXPECT_EQ(clip.params->color_space, AVCOL_SPC_UNSPECIFIED);
        EXPECT_EQ(clip.params->color_primaries, AVCOL_PRI_UNSPECIFIED);
        EXPECT_EQ(clip.params->color_trc, AVCOL_TRC_UNSPECIFIED);
        EXPECT_NE(clip.params->color_range, AVCOL_RANGE_JPEG);
        // The red channel of the second frame, decoded as BT.601 limited range.
        EXPECT_NEAR(clip.at(1, 5, 5)[2], 240, 2);
    }
    {
        // Full range BT.601: converted and tagged full range.
        VideoDescription v = describe(g, AV_PIX_FMT_YUV420P);
        // The range tag is JPEG (full), and the matrix tag SMPTE 170M goes together with the
        // BT.601 conversion, whose true means full range.
        v.tags.range = AVCOL_RANGE_JPEG;
        v.tags.matrix = AVCOL_SPC_SMPTE170M;
        v.conversion = {SWS_CS_ITU601, true};
        const std::string path = scratch.path("full.mkv");
        const Written w = write(request(path), v, frames);
        ASSERT_TRUE(w.ok) << w.error;
        Clip clip;
        readClip(path, clip, SWS_CS_ITU601, true);
        EXPECT_EQ(clip.params->color_range, AVCOL_RANGE_JPEG);
        EXPECT_EQ(clip.params->color_space, AVCOL_SPC_SMPTE170M);
        const uint8_t* p = clip.at(1, 5, 5);
        EXPECT_NEAR(p[0], 30, 2);
        EXPECT_NEAR(p[1], 100, 2);
        EXPECT_NEAR(p[2], 240, 2);
    }
}

TEST(MediaOutputGeometry, AspectRotationAndFieldOrderKept) {
    Scratch scratch;
    const FrameGeometry g{72, 60};
    VideoDescription v = describe(g, AV_PIX_FMT_YUV420P);
    v.sampleAspect = {64, 45};
    v.fieldOrder = AV_FIELD_TT;
    // 36 bytes hold the nine 32-bit entries of a display matrix.
    v.displayMatrix.resize(36);
    int32_t* matrix = reinterpret_cast<int32_t*>(v.displayMatrix.data());
    av_display_rotation_set(matrix, 90);
    const struct {
        const char* name;
        bool rotation;     // the format holds a display matrix (else a notice)
        bool fieldOrder;   // the format holds the field order
    } cases[] = {{"geometry.mov", true, true},
                 {"geometry.mp4", true, false},
                 {"geometry.mkv", matroskaHoldsRotation, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch.path(c.name);
        const Written w = write(request(path), v, std::vector<Frame>(2, flat(g, 10, 20, 30)));
        ASSERT_TRUE(w.ok) << w.error;
        Clip clip;
        readClip(path, clip);
        EXPECT_EQ(clip.params->width, 72);
        EXPECT_EQ(clip.params->height, 60);
        EXPECT_EQ(av_cmp_q(clip.params->sample_aspect_ratio, AVRational{64, 45}), 0);
        if (c.rotation) {
            // The expectation is recomputed from the same matrix, so the sign convention of
            // av_display_rotation_get applies equally to both sides.
            EXPECT_EQ(clip.rotation, av_display_rotation_get(matrix));
            EXPECT_TRUE(w.notices.empty());
        } else {
            // A format without a display matrix still writes the file, and reports exactly one
            // notice that mentions rotation.
            ASSERT_EQ(w.notices.size(), 1u);
            EXPECT_NE(w.notices[0].find("rotation"), std::string::npos) << w.notices[0];
        }
        // Interlaced coding: the stream itself says top field first.
        EXPECT_EQ(clip.params->field_order, AV_FIELD_TT);
        (void)c.fieldOrder;
    }
}

TEST(MediaOutputTimestamps, VariableFrameRateWrittenExactly) {
    Scratch scratch;
    const FrameGeometry g{32, 32};
    VideoDescription v = describe(g, AV_PIX_FMT_YUV420P);
    // Millisecond timestamps with deliberately irregular gaps, including a 1 ms gap between 150
    // and 151 and a 567 ms gap between 433 and 1000.
    v.timeBase = {1, 1000};
    v.frameRate = {24, 1};
    const std::vector<int64_t> pts = {0, 40, 73, 150, 151, 400, 433, 1000};
    std::vector<Frame> frames;
    // Blue differs in every frame (i * 30), so no two frames are identical.
    for (size_t i = 0; i < pts.size(); ++i) frames.push_back(flat(g, uint8_t(i * 30), 90, 90));
    for (const char* name : {"vfr.mkv", "vfr.mp4", "vfr.mov"}) {
        SCOPED_TRACE(name);
        const std::string path = scratch.path(name);
        const Written w = write(request(path), v, frames, {}, pts);
        ASSERT_TRUE(w.ok) << w.error;
        Clip clip;
        readClip(path, clip);
        ASSERT_EQ(clip.pts.size(), pts.size());
        for (size_t i = 0; i < pts.size(); ++i)
            EXPECT_EQ(av_rescale_q(clip.pts[i] - clip.pts[0], clip.timeBase, v.timeBase), pts[i]) << i;
        // Every frame must decode, not only every packet be present.
        EXPECT_EQ(clip.frames.size(), pts.size());
    }
}

// Alpha that varies across the frame, in the source frame's fourth byte.
Frame alphaRamp(FrameGeometry g) {
    // Colour is black; alpha is (7x + 13y) mod 256, e.g. 47 at (3, 2), and 356 wraps to 100 at
    // (23, 15).
    return Frame(g, [](int32_t x, int32_t y, uint8_t* p) {
        p[0] = p[1] = p[2] = 0;
        p[3] = uint8_t((x * 7 + y * 13) % 256);
    });
}

// Each channel varies with position, so a lossless format must return every pixel exactly. The
// fourth byte is 0, so reading alpha from it instead of from the alpha frame would show up.
Frame pattern(FrameGeometry g) {
    return Frame(g, [](int32_t x, int32_t y, uint8_t* p) {
        p[0] = uint8_t(x * 8);
        p[1] = uint8_t(y * 8);
        p[2] = uint8_t(200 - x - y);
        p[3] = 0;  // as the filter writes it
    });
}

TEST(MediaOutputAlpha, FormatsWithAlphaKeepTheSourcesAlphaExactly) {
    Scratch scratch;
    const FrameGeometry g{24, 16};
    const struct {
        const char* name;
        const char* codec;
        AVPixelFormat source;
        bool lossless;  // the colour too comes back exactly
    } cases[] = {
        {"alpha.png", "", AV_PIX_FMT_RGBA, true},
        {"alpha.mov", "qtrle", AV_PIX_FMT_RGBA, true},
        {"alpha.mkv", "ffv1", AV_PIX_FMT_BGRA, true},
        {"alpha420.mkv", "ffv1", AV_PIX_FMT_YUVA420P, false},
        {"alpha10.mkv", "ffv1", AV_PIX_FMT_YUVA444P10LE, false},
        {"alpha-prores.mov", "prores_ks", AV_PIX_FMT_YUVA444P10LE, false},
    };
    // Colour and alpha come from different frames, so the written alpha must be taken from the
    // alpha argument and not from the colour's zero fourth byte.
    const Frame colour = pattern(g), alpha = alphaRamp(g);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VideoDescription v = describe(g, c.source);
        v.hasAlpha = true;
        const std::string path = scratch.path(c.name);
        const Written w = write(request(path, c.codec), v, {colour}, {alpha});
        ASSERT_TRUE(w.ok) << w.error;
        // The streamed message is only evaluated when the expectation fails, that is when notices
        // is not empty, so front() is never called on an empty vector.
        EXPECT_TRUE(w.notices.empty()) << w.notices.front();
        Clip clip;
        readClip(path, clip);
        ASSERT_EQ(clip.frames.size(), 1u);
        ASSERT_EQ(clip.alpha.size(), 1u);
        const ConstFrameRows in = colour.rows(), a = alpha.rows();
        int wrongAlpha = 0, wrongColour = 0;
        for (int32_t y = 0; y < g.height; ++y)
            for (int32_t x = 0; x < g.width; ++x) {
                const uint8_t* out = clip.at(0, x, y);
                // Decoded alpha is indexed top-down, and for image row y it must equal the fourth
                // byte of the alpha frame.
                wrongAlpha += clip.alpha[0][size_t(y * g.width + x)] != a.row(y)[x * 4 + 3];
                // Only blue, green and red are compared; the decoded BGRA alpha byte goes through
                // swscale and is ignored here.
                wrongColour += std::memcmp(out, in.row(y) + x * 4, 3) != 0;
            }
        EXPECT_EQ(wrongAlpha, 0);
        // The lossy cases (chroma subsampling or 10-bit YUV) are checked for alpha only.
        if (c.lossless) {
            EXPECT_EQ(wrongColour, 0);
        }
    }
}

TEST(MediaOutputAlpha, OpaqueWhereTheInputHasNoAlphaAndANoticeWhereTheOutputCannotHoldIt) {
    Scratch scratch;
    const FrameGeometry g{16, 16};
    {
        // An output with alpha from an input without: opaque, not the
        // filter's 0 in the fourth byte.
        const std::string path = scratch.path("opaque.png");
        // The rgba option forces an alpha-capable PNG from an RGB24 source without alpha, and
        // hasAlpha stays false.
        const Written w = write(request(path, "", "pix_fmt=rgba"), describe(g, AV_PIX_FMT_RGB24), {pattern(g)});
        ASSERT_TRUE(w.ok) << w.error;
        Clip clip;
        readClip(path, clip);
        EXPECT_EQ(clip.format(), AV_PIX_FMT_RGBA);
        for (int32_t y = 0; y < g.height; ++y)
            for (int32_t x = 0; x < g.width; ++x) ASSERT_EQ(clip.at(0, x, y)[3], 255) << x << "," << y;
    }
    {
        VideoDescription v = describe(g, AV_PIX_FMT_YUVA420P);
        v.hasAlpha = true;
        // Alpha is asked for, but the default mp4 video encoder cannot hold it: the file is still
        // written, with one notice naming both alpha and the file.
        const Written w = write(request(scratch.path("alpha.mp4")), v, {pattern(g)}, {alphaRamp(g)});
        ASSERT_TRUE(w.ok) << w.error;
        ASSERT_EQ(w.notices.size(), 1u);
        EXPECT_NE(w.notices[0].find("alpha"), std::string::npos) << w.notices[0];
        EXPECT_NE(w.notices[0].find("alpha.mp4"), std::string::npos) << w.notices[0];
    }
}

TEST(MediaOutputPixelFormat, ChromaAndDepthKeptWhereTheEncoderHasThemElseTheNearestWithANotice) {
    Scratch scratch;
    const struct {
        const char* name;
        const char* codec;
        FrameGeometry geometry;
        AVPixelFormat source;
        AVPixelFormat written;
        bool notice;
    } cases[] = {
        {"p10.mkv", "", {32, 32}, AV_PIX_FMT_YUV422P10LE,
         encoderHas("libx264", AV_PIX_FMT_YUV422P10LE) ? AV_PIX_FMT_YUV422P10LE : AV_PIX_FMT_YUV420P10LE,
         !encoderHas("libx264", AV_PIX_FMT_YUV422P10LE)},
        {"p10-ffv1.mkv", "ffv1", {32, 32}, AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV422P10LE, false},
        {"p444.mp4", "", {32, 32}, AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUV444P, false},
        {"p10.jpg", "", {32, 32}, AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUVJ422P, true},
        {"p10.png", "", {32, 32}, AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_RGB48BE, true},
        // Odd sides cannot be subsampled: full chroma, as with raw frames.
        {"odd.mkv", "", {33, 17}, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV444P, true},
        {"raw-odd.mkv", "", {33, 17}, AV_PIX_FMT_NONE, AV_PIX_FMT_YUV444P, false},
        {"raw-even.mp4", "", {32, 18}, AV_PIX_FMT_NONE, AV_PIX_FMT_YUV420P, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch.path(c.name);
        const Written w = write(request(path, c.codec), describe(c.geometry, c.source), {flat(c.geometry, 50, 60, 70)});
        ASSERT_TRUE(w.ok) << w.error;
        Clip clip;
        readClip(path, clip);
        ASSERT_EQ(clip.frames.size(), 1u);
        EXPECT_EQ(clip.params->width, c.geometry.width);
        EXPECT_EQ(clip.params->height, c.geometry.height);
        const AVPixelFormat written = clip.format();
        // JPEG decodes to the full-range formats: the same layout.
        EXPECT_STREQ(av_get_pix_fmt_name(written), av_get_pix_fmt_name(c.written));
        // Whenever a notice is expected there is exactly one, and it names the format actually
        // used.
        ASSERT_EQ(w.notices.size(), c.notice ? 1u : 0u);
        if (c.notice) {
            EXPECT_NE(w.notices[0].find(av_get_pix_fmt_name(c.written)), std::string::npos) << w.notices[0];
        }
        // Red must survive every format in the table within 3.
        EXPECT_NEAR(clip.at(0, 3, 3)[2], 70, 3);
    }
}

TEST(MediaOutputRefusal, UnknownEncodersAndOptionsRefusedBeforeAnythingIsWritten) {
    Scratch scratch;
    const FrameGeometry g{16, 16};
    const struct {
        const char* name;
        const char* codec;
        const char* options;
        const char* message;
    } cases[] = {
        {"a.mp4", "nonesuch", "", "unknown video codec 'nonesuch'"},
        {"a.mp4", "aac", "", "'aac' is not a video encoder"},
        {"a.mp4", "qtrle", "", "the mp4 format of a.mp4 does not take qtrle video"},
        {"a.webm", "libx264", "", "does not take libx264 video"},
        {"a.mp4", "", "foo=1", "unknown option 'foo' for encoder libx264"},
        {"a.mp4", "", "crf=20:preset=nonesuch", "libx264 for a.mp4 with --video-options \"crf=20:preset=nonesuch\""},
        {"a.mkv", "libx264", "crf", "cannot read --video-options \"crf\""},
        {"a.mkv", "ffv1", "crf=20", "unknown option 'crf' for encoder ffv1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + std::string(" ") + c.codec + " " + c.options);
        const std::string path = scratch.path(c.name);
        std::vector<std::string> notices;
        std::string error;
        EXPECT_EQ(MediaOutput::open(request(path, c.codec, c.options), describe(g, AV_PIX_FMT_YUV420P), nullptr,
                                    notices, error),
                  nullptr);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // A refused request leaves no file behind, not even an empty one.
        EXPECT_FALSE(fs::exists(path));
    }
    // Options the encoder knows are taken.
    const Written w = write(request(scratch.path("b.mp4"), "", "crf=30:preset=ultrafast:g=5"),
                            describe(g, AV_PIX_FMT_YUV420P), {flat(g, 1, 2, 3)});
    EXPECT_TRUE(w.ok) << w.error;
}

TEST(MediaOutputPicture, OnePictureTopRowFirstFromBottomUpFrames) {
    Scratch scratch;
    const FrameGeometry g{8, 6};
    // Image rows 0-2 red, 3-5 blue; later frames must not replace the first.
    const Frame first(g, [](int32_t, int32_t y, uint8_t* p) {
        p[0] = y < 3 ? 0 : 255;
        p[1] = 0;
        p[2] = y < 3 ? 255 : 0;
        p[3] = 0;
    });
    const std::string path = scratch.path("picture.png");
    // Three frames go to a picture: only the first may end up in the file, and the temporary .tmp
    // name must be gone once finish succeeds.
    const Written w = write(request(path), describe(g, AV_PIX_FMT_RGB24), {first, flat(g, 9, 9, 9), flat(g, 7, 7, 7)});
    ASSERT_TRUE(w.ok) << w.error;
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    Clip clip;
    readClip(path, clip);
    ASSERT_EQ(clip.frames.size(), 1u);
    // Red is at the top rows (0 to 2) and blue at rows 3 to 5, so the bottom-up frame was turned
    // top row first.
    EXPECT_EQ(clip.at(0, 0, 0)[2], 255);
    EXPECT_EQ(clip.at(0, 7, 2)[2], 255);
    EXPECT_EQ(clip.at(0, 0, 3)[0], 255);
    EXPECT_EQ(clip.at(0, 7, 5)[0], 255);
}

// A clip made by the ffmpeg program: video, AAC audio, a subtitle, two
// chapters and a title.
bool makeClip(const Scratch& scratch, const std::string& path) {
    // The subtitle lasts 300 ms, and the metadata file gives a global title plus chapters at 0 to
    // 200 ms and 200 to 400 ms.
    const std::string srt = scratch.path("subtitle.srt"), meta = scratch.path("meta.txt");
    std::ofstream(srt) << "1\n00:00:00,000 --> 00:00:00,300\nhello\n";
    std::ofstream(meta) << ";FFMETADATA1\ntitle=The clip\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=200\n"
                           "title=One\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=200\nEND=400\ntitle=Two\n";
    // Needs an ffmpeg program on PATH with libx264 and an AAC encoder. Streams are mapped in the
    // order video, audio, subtitle, so they land at indexes 0, 1 and 2; file 3 supplies only
    // metadata and chapters.
    const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=s=64x48:r=25:d=0.4 -f lavfi -i "
                                "sine=d=0.4 -i " + srt + " -i " + meta +
                                " -map 0 -map 1 -map 2 -map_metadata 3 -map_chapters 3 -c:v libx264 -preset "
                                "ultrafast -c:a aac -c:s srt " + path;
    // A nonzero status from the shell or from ffmpeg fails the test at the ASSERT_TRUE that calls
    // this.
    return std::system(command.c_str()) == 0;
}

TEST(MediaOutputStreams, OtherStreamsChaptersAndMetadataCopiedOrDroppedWithANotice) {
    Scratch scratch;
    const std::string source = scratch.path("source.mkv");
    ASSERT_TRUE(makeClip(scratch, source));
    const struct {
        const char* name;
        bool subtitle;       // kept
        const char* notice;  // or empty
    } cases[] = {{"copy.mkv", true, ""}, {"copy.mp4", false, "dropped stream 2 (subtitle, subrip)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto input = MediaInput::open(source, 0, error);
        ASSERT_TRUE(input) << error;
        const VideoDescription& v = input->video();
        const std::string path = scratch.path(c.name);
        std::vector<std::string> notices;
        auto output = MediaOutput::open(request(path), v, input.get(), notices, error);
        ASSERT_TRUE(output) << error;
        // A single buffer is filled by each frame event and passed as both colour and alpha; the
        // input has no alpha, so the fourth byte is not expected to matter.
        std::vector<uint8_t> buffer(v.geometry.bytes());
        const FrameRows rows = bottomUpRows(buffer.data(), v.geometry);
        int64_t pts = 0;
        const AVPacket* packet = nullptr;
        // Frame events are written through writeFrame and every other event carries a packet of
        // another stream, which is copied through writePacket; a failed event stops the test.
        for (MediaInput::Event e; (e = input->next(rows, pts, packet, error)) != MediaInput::Event::end;) {
            ASSERT_NE(e, MediaInput::Event::failed) << error;
            if (e == MediaInput::Event::frame) {
                ASSERT_TRUE(output->writeFrame(rows, rows, pts, false, false, error)) << error;
            } else {
                ASSERT_TRUE(output->writePacket(*packet, error)) << error;
            }
        }
        ASSERT_TRUE(output->finish(error)) << error;
        // For mkv nothing is dropped; mp4 cannot hold SubRip, so it reports that single drop.
        if (*c.notice) {
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_NE(notices[0].find(c.notice), std::string::npos) << notices[0];
        } else {
            EXPECT_TRUE(notices.empty()) << notices.front();
        }

        AVFormatContext* written = nullptr;
        ASSERT_EQ(avformat_open_input(&written, path.c_str(), nullptr, nullptr), 0);
        ASSERT_GE(avformat_find_stream_info(written, nullptr), 0);
        // At least video and audio must be present; mp4 may add a chapter track, so the subtitle
        // is identified by its codec and not by the stream count.
        ASSERT_GE(written->nb_streams, 2u);  // mp4 adds a track of its own for the chapters
        EXPECT_EQ(written->streams[1]->codecpar->codec_id, AV_CODEC_ID_AAC);
        const bool subtitle = written->nb_streams > 2 && written->streams[2]->codecpar->codec_id == AV_CODEC_ID_SUBRIP;
        EXPECT_EQ(subtitle, c.subtitle);
        const AVDictionaryEntry* title = av_dict_get(written->metadata, "title", nullptr, 0);
        ASSERT_TRUE(title);
        EXPECT_STREQ(title->value, "The clip");
        ASSERT_EQ(written->nb_chapters, 2u);
        const AVChapter& second = *written->chapters[1];
        // The second chapter's start, rescaled to milliseconds, must be the 200 given in the
        // metadata.
        EXPECT_EQ(av_rescale_q(second.start, second.time_base, AVRational{1, 1000}), 200);
        EXPECT_STREQ(av_dict_get(second.metadata, "title", nullptr, 0)->value, "Two");
        // The audio packets keep their timing beside the video.
        int64_t audioPackets = 0;
        PacketPtr p(av_packet_alloc());
        while (av_read_frame(written, p.get()) >= 0) {
            // Counts the packets of stream 1, the audio; more than 10 shows audio was copied for
            // the whole clip, not only its start.
            audioPackets += p->stream_index == 1;
            av_packet_unref(p.get());
        }
        EXPECT_GT(audioPackets, 10);
        avformat_close_input(&written);
    }
}

TEST(MediaOutputErrors, AFullDeviceFailsTheRunNamingTheOutput) {
    // Every write to /dev/full fails with ENOSPC, which lets a full device be tested without
    // filling a disk.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const FrameGeometry g{64, 64};
    OutputRequest r = request("/dev/full");
    // The message must name the display path, not the device it was written to.
    r.displayPath = "clip.mkv";
    const Written w = write(r, describe(g, AV_PIX_FMT_YUV420P), std::vector<Frame>(5, pattern(g)));
    EXPECT_FALSE(w.ok);
    // The failure may surface in writeFrame or in finish; either way the whole run fails with
    // exactly this message.
    EXPECT_EQ(w.error, "cannot write clip.mkv: No space left on device");
}

}  // namespace
