// The clip reader against small clips made by the ffmpeg program: colour
// matrices and ranges, rows landing bottom-up, timestamps as the container
// has them, alpha, geometry side data, streams, and damaged input.
#include "cli/media/MediaInput.h"
#include "ColourTagFilter.h"

extern "C" {
#include <libavutil/display.h>
}

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// POSIX declares no header for the process environment; posix_spawnp below passes it on, so ffmpeg
// runs with the test's own PATH and settings.
extern char** environ;

namespace {

// Each fixture gets its own directory under the system temp path, and the destructor removes the
// whole tree, so clips from one test never meet another's.
class Scratch {
public:
    Scratch() {
        // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern lives in a
        // writable std::string buffer; on failure path_ stays empty.
        std::string pattern = (std::filesystem::temp_directory_path() / "media-input-XXXXXX").string();
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~Scratch() {
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Runs `ffmpeg -v error -y ARGS`; true when it succeeds.
bool ffmpeg(const std::vector<std::string>& args) {
    // -nostdin keeps ffmpeg from reading the terminal, -y lets it overwrite a clip a case writes
    // twice, and -v error silences everything but errors.
    std::vector<std::string> words{"ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-y"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv holds pointers into the strings of words, so words must stay alive and unchanged until
    // the spawn has copied them.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawnp searches PATH; a missing program gives false here, and the callers turn that
    // into a failed assertion.
    if (posix_spawnp(&child, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    // A signal arriving during the wait makes waitpid return EINTR; retrying keeps the exit status
    // from being lost.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    // Only a normal exit with code 0 counts; a child killed by a signal fails WIFEXITED.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // istreambuf_iterator copies raw bytes without skipping whitespace; a file that cannot be
    // opened gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Everything a clip gives, frames kept as the command keeps them: bottom-up.
struct Reading {
    std::unique_ptr<MediaInput> input;
    // openError is set only by open; error is the message from the call to next that stopped the
    // loop.
    std::string openError, error;
    std::vector<std::vector<uint8_t>> frames;  // bottom-up buffers
    // Parallel to frames: entry i is the timestamp of frames[i].
    std::vector<int64_t> pts;
    std::vector<int> packetStreams;            // of the packets handed on
    // Interleaves both kinds of event, so a test can tell whether a packet came before the first
    // frame.
    std::vector<int> order;                    // -1 for a frame, else a packet's stream
    // Pairs of (interlaced, topFieldFirst), one per frame, in frame order.
    std::vector<std::pair<bool, bool>> interlacing;
    // True only when next reported end; a failure leaves it false with error set.
    bool ended = false;

    // Needs a successfully opened input; both helpers dereference it.
    FrameGeometry geometry() const { return input->video().geometry; }
    ConstFrameRows rows(size_t i) const { return bottomUpRows(frames[i].data(), geometry()); }
};

// Filler that no conversion leaves in place: a pixel left unwritten shows.
constexpr uint8_t unwritten = 0x5a;

// Calls next until it reports end or failure, sorting each frame or packet into the Reading; an
// input that fails to open comes back with only openError set.
Reading readAll(const std::string& path, int videoStream = 0) {
    Reading r;
    r.input = MediaInput::open(path, videoStream, r.openError);
    if (!r.input) return r;
    for (;;) {
        // A fresh buffer per call, filled with the marker, so one frame's pixels cannot hide bytes
        // a later conversion skipped.
        std::vector<uint8_t> buffer(r.geometry().bytes(), unwritten);
        int64_t pts = -12345;
        const AVPacket* packet = nullptr;
        const MediaInput::Event event = r.input->next(bottomUpRows(buffer.data(), r.geometry()), pts, packet, r.error);
        if (event == MediaInput::Event::frame) {
            r.frames.push_back(std::move(buffer));
            r.pts.push_back(pts);
            r.order.push_back(-1);
            // Queried right after each frame event, so the recorded pair is the input's state at
            // that frame.
            r.interlacing.emplace_back(r.input->interlaced(), r.input->topFieldFirst());
        } else if (event == MediaInput::Event::packet) {
            EXPECT_NE(packet, nullptr);
            // Stops rather than dereference a null packet; ended stays false, so the test fails.
            if (!packet) break;
            // Packets handed on never belong to the chosen video stream; its packets become frames
            // instead.
            EXPECT_NE(packet->stream_index, r.input->videoStreamIndex());
            EXPECT_GT(packet->size, 0);
            r.packetStreams.push_back(packet->stream_index);
            r.order.push_back(packet->stream_index);
        } else {
            // Any other event ends the loop: end marks the clip whole, failed leaves ended false.
            r.ended = event == MediaInput::Event::end;
            break;
        }
    }
    return r;
}

// The presentation timestamps of a stream's packets as the container holds
// them, in presentation order: what the frames' timestamps must be.
std::vector<int64_t> containerTimestamps(const std::string& path, int streamIndex) {
    // Reads every packet with libavformat directly, apart from the code under test, to get the
    // reference timestamps.
    std::vector<int64_t> pts;
    AVFormatContext* format = nullptr;
    // An unopenable file gives an empty list, which no real frame list equals.
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return pts;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == streamIndex) pts.push_back(packet->pts);
        // Each packet is unreferenced before av_read_frame reuses it.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    // Packets arrive in decoding order; with B-frames that is not presentation order, so sorting
    // gives the order frames must come out in.
    std::sort(pts.begin(), pts.end());
    return pts;
}

class MediaInputTest : public ::testing::Test {
protected:
    // Run once for the suite: the damaged and oversized inputs below would otherwise flood the
    // output with library messages.
    static void SetUpTestSuite() { av_log_set_level(AV_LOG_QUIET); }
    // A new directory for each test, removed when the test ends.
    Scratch scratch;
};

// ---- Colour ----------------------------------------------------------------

struct Rgb {
    double r, g, b;
};

// R'G'B' in 0..255 from 8-bit Y'CbCr with the matrix's Kr and Kb.
Rgb toRgb(int y, int cb, int cr, double kr, double kb, bool fullRange) {
    // Limited range puts luma 16 to 235 on 0 to 255; e.g. 110 gives (110 - 16) * 255 / 219 =
    // 109.45.
    const double luma = fullRange ? y : (y - 16) * 255.0 / 219.0;
    // Limited chroma spans 16 to 240 around 128, 224 levels, stretched to 255; e.g. Cb 80 gives
    // (80 - 128) * 255 / 224 = -54.64.
    const double scale = fullRange ? 1.0 : 255.0 / 224.0;
    const double pb = (cb - 128) * scale, pr = (cr - 128) * scale;
    const double r = luma + 2 * (1 - kr) * pr;
    const double b = luma + 2 * (1 - kb) * pb;
    // From luma = kr R + kg G + kb B with kg = 1 - kr - kb; with BT.601 limited and the sample, R
    // 192.45 and B 12.63 give G (109.45 - 57.54 - 1.44) / 0.587 = 85.98.
    const double g = (luma - kr * r - kb * b) / (1 - kr - kb);
    // Strong chroma can push a channel past 0 or 255, which the 8-bit output cannot hold.
    auto clamp = [](double v) { return std::min(255.0, std::max(0.0, v)); };
    return {clamp(r), clamp(g), clamp(b)};
}

// A lossless 4:2:0 clip of two frames with Y'CbCr `ycc` everywhere, except
// luma `bottomLuma` (when not negative) in the lower half; `tags` are
// ffmpeg's colour options.
bool makeYuvClip(const Scratch& scratch, const std::string& name, int width, int height, const int (&ycc)[3],
                 const std::vector<std::string>& tags, int bottomLuma = -1) {
    // Planar yuv420p: a full luma plane, then Cb and Cr planes at half width and half height;
    // 66x34 gives 2244 luma bytes and 33 * 17 = 561 for each chroma plane.
    std::vector<uint8_t> frame;
    for (int y = 0; y < height; ++y)
        frame.insert(frame.end(), size_t(width), uint8_t(bottomLuma >= 0 && y >= height / 2 ? bottomLuma : ycc[0]));
    frame.insert(frame.end(), size_t(width / 2) * size_t(height / 2), uint8_t(ycc[1]));
    frame.insert(frame.end(), size_t(width / 2) * size_t(height / 2), uint8_t(ycc[2]));
    // Two identical frames, so the second frame can be checked as well as the first.
    std::vector<uint8_t> two(frame);
    two.insert(two.end(), frame.begin(), frame.end());
    writeBytes(scratch.file("raw.yuv"), two);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // libx264 with -qp 0 codes losslessly, so the decoded samples are exactly those written.
    std::vector<std::string> argv{"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size, "-r", "25",
                                  "-i", scratch.file("raw.yuv"), "-vf", colourTagFilter(tags), "-c:v", "libx264",
                                  "-preset", "ultrafast", "-qp", "0"};
    // The tags follow the codec options as output options, so they apply to the written clip, not
    // the raw input.
    argv.insert(argv.end(), tags.begin(), tags.end());
    argv.push_back(scratch.file(name));
    return ffmpeg(argv);
}

struct ColourCase {
    const char* name;
    int width, height;
    std::vector<std::string> tags;
    // The swscale colour-space constant the reader is expected to choose.
    int swsMatrix;
    // Luma coefficients used to compute the colour every pixel should have.
    double kr, kb;
    bool fullRange;
};

// Strong chroma, so that the matrices and ranges differ by far more than
// the 2 levels allowed.
constexpr int sample[3] = {110, 80, 180};

TEST_F(MediaInputTest, FlatColourIsReadWithTheTaggedOrAssumedMatrixAndRange) {
    // The red and blue luma coefficients of BT.601, BT.709 and BT.2020.
    const double k601r = 0.299, k601b = 0.114, k709r = 0.2126, k709b = 0.0722, k2020r = 0.2627, k2020b = 0.0593;
    const ColourCase cases[] = {
        // Tagged: the tag wins over the size.
        {"bt709-small", 66, 34, {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"},
         SWS_CS_ITU709, k709r, k709b, false},
        {"smpte170m-hd", 34, 720, {"-colorspace", "smpte170m"}, SWS_CS_ITU601, k601r, k601b, false},
        {"bt2020", 64, 34, {"-colorspace", "bt2020nc"}, SWS_CS_BT2020, k2020r, k2020b, false},
        {"bt709-full", 64, 34, {"-colorspace", "bt709", "-color_range", "pc"}, SWS_CS_ITU709, k709r, k709b, true},
        {"bt470bg-full", 66, 34, {"-colorspace", "bt470bg", "-color_range", "pc"}, SWS_CS_ITU601, k601r, k601b,
         true},
        // Untagged: BT.601 below 720 lines, BT.709 from 720, limited range.
        {"untagged-sd", 64, 718, {}, SWS_CS_ITU601, k601r, k601b, false},
        {"untagged-hd", 34, 720, {}, SWS_CS_ITU709, k709r, k709b, false},
    };
    // The cases only tell the matrices apart if the colours differ.
    const Rgb a = toRgb(sample[0], sample[1], sample[2], k601r, k601b, false);
    // Worked: BT.601 gives R 192.45, G 85.98; BT.709 gives R 202.68, G 91.97; the sum of
    // differences is about 16.2, above the 8 required.
    const Rgb b = toRgb(sample[0], sample[1], sample[2], k709r, k709b, false);
    ASSERT_GT(std::fabs(a.g - b.g) + std::fabs(a.r - b.r), 8.0);

    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The same name passed to makeYuvClip, which writes into the scratch directory.
        const std::string path = scratch.file(std::string(c.name) + ".mkv");
        ASSERT_TRUE(makeYuvClip(scratch, std::string(c.name) + ".mkv", c.width, c.height, sample, c.tags));
        const Reading r = readAll(path);
        ASSERT_TRUE(r.input) << r.openError;
        ASSERT_TRUE(r.ended) << r.error;
        ASSERT_EQ(r.frames.size(), 2u);
        const VideoDescription& video = r.input->video();
        EXPECT_EQ(video.conversion.swsMatrix, c.swsMatrix);
        EXPECT_EQ(video.conversion.fullRange, c.fullRange);
        // An 8-bit clip raises no notice; only deeper input does, as a later test shows.
        EXPECT_TRUE(r.input->notices().empty());
        EXPECT_FALSE(video.hasAlpha);
        const Rgb expected = toRgb(sample[0], sample[1], sample[2], c.kr, c.kb, c.fullRange);
        // Every pixel, right edge included, converted; no alpha: 255.
        const std::vector<uint8_t>& frame = r.frames[1];
        int worst = 0;
        bool opaque = true;
        // Four bytes per pixel in B, G, R, A order; worst keeps the largest rounded error of any
        // channel in any pixel.
        for (size_t i = 0; i < frame.size(); i += 4) {
            worst = std::max({worst, int(std::lround(std::fabs(frame[i] - expected.b))),
                              int(std::lround(std::fabs(frame[i + 1] - expected.g))),
                              int(std::lround(std::fabs(frame[i + 2] - expected.r)))});
            opaque = opaque && frame[i + 3] == 255;
        }
        // The message shows only the first pixel, as a sample of what came out.
        EXPECT_LE(worst, 2) << "expected BGR " << expected.b << " " << expected.g << " " << expected.r << ", got "
                            << int(frame[0]) << " " << int(frame[1]) << " " << int(frame[2]);
        EXPECT_TRUE(opaque);
    }
}

TEST_F(MediaInputTest, TagsAreReportedAsTheStreamHasThem) {
    ASSERT_TRUE(makeYuvClip(scratch, "tagged.mkv", 64, 34, sample,
                            {"-colorspace", "bt709", "-color_primaries", "bt2020", "-color_trc", "smpte2084",
                             "-color_range", "tv"}));
    // From 7.1 the ffmpeg program gives a clip it writes without tags the
    // range it settled on, which Matroska keeps and MP4 leaves out.
    ASSERT_TRUE(makeYuvClip(scratch, "untagged.mp4", 64, 34, sample, {}));
    std::string error;
    const auto tagged = MediaInput::open(scratch.file("tagged.mkv"), 0, error);
    ASSERT_TRUE(tagged) << error;
    // Tags come back as the stream holds them, even when matrix, primaries and transfer disagree
    // with each other.
    EXPECT_EQ(tagged->video().tags.matrix, AVCOL_SPC_BT709);
    EXPECT_EQ(tagged->video().tags.primaries, AVCOL_PRI_BT2020);
    EXPECT_EQ(tagged->video().tags.transfer, AVCOL_TRC_SMPTE2084);
    // ffmpeg's tv range is what libav calls MPEG range.
    EXPECT_EQ(tagged->video().tags.range, AVCOL_RANGE_MPEG);
    const auto untagged = MediaInput::open(scratch.file("untagged.mp4"), 0, error);
    ASSERT_TRUE(untagged) << error;
    EXPECT_EQ(untagged->video().tags.matrix, AVCOL_SPC_UNSPECIFIED);
    EXPECT_EQ(untagged->video().tags.primaries, AVCOL_PRI_UNSPECIFIED);
    EXPECT_EQ(untagged->video().tags.transfer, AVCOL_TRC_UNSPECIFIED);
    EXPECT_EQ(untagged->video().tags.range, AVCOL_RANGE_UNSPECIFIED);
    // The decoder's own format and depth are reported even with no colour tags.
    EXPECT_EQ(untagged->video().sourceFormat, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(untagged->video().bitsPerChannel, 8);
}

// The command keeps frames bottom-up: the image's top row is the buffer's
// last row. Both ways of converting (in place, and through a padded frame
// for rows of other lengths) put it there.
TEST_F(MediaInputTest, RowsLandBottomUp) {
    // The two widths exercise the two ways of converting named above.
    for (int width : {64, 66}) {
        SCOPED_TRACE(width);
        const std::string name = "halves" + std::to_string(width) + ".mkv";
        // Luma 200 over 40 with neutral chroma: a grey top half and a much darker bottom half,
        // rows 16 to 31.
        ASSERT_TRUE(makeYuvClip(scratch, name, width, 32, {200, 128, 128}, {}, 40));
        const Reading r = readAll(scratch.file(name));
        ASSERT_TRUE(r.input) << r.openError;
        ASSERT_EQ(r.frames.size(), 2u) << r.error;
        const ConstFrameRows rows = r.rows(0);
        for (int x = 0; x < width; ++x) {
            // Byte 4x+1 is green; row(0) is the image's top row. Limited-range 200 maps to about
            // 214, and 40 to about 28.
            EXPECT_GT(rows.row(0)[4 * x + 1], 200) << x;   // top: light
            EXPECT_LT(rows.row(31)[4 * x + 1], 40) << x;   // bottom: dark
        }
        // In memory the first row is the image's bottom one.
        EXPECT_LT(r.frames[0][1], 40);
        // Three bytes from the end is the green of the last pixel in memory, the top row's right
        // end.
        EXPECT_GT(r.frames[0][r.frames[0].size() - 3], 200);
    }
}

// ---- Timestamps and frame counts ---------------------------------------------

TEST_F(MediaInputTest, VariableFrameRateTimestampsComeOutAsTheContainerHasThem) {
    // Frames at 0, 1, 4, 9, 16, 25 and 36 twenty-fifths of a second, coded
    // with B-frames so that decoding order differs from presentation order.
    const std::string path = scratch.file("vfr.mkv");
    // setpts=N*N gives frame N a timestamp of N squared in 1/25 s units; passthrough keeps them
    // without duplicating or dropping frames; -bf 2 adds B-frames.
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-vf", "setpts=N*N", "-frames:v", "7",
                        "-fps_mode", "passthrough", "-c:v", "libx264", "-bf", "2", path}));
    const Reading r = readAll(path);
    ASSERT_TRUE(r.input) << r.openError;
    ASSERT_TRUE(r.ended) << r.error;
    // Matroska stores timestamps in milliseconds, hence a time base of 1/1000.
    EXPECT_EQ(r.input->video().timeBase.num, 1);
    EXPECT_EQ(r.input->video().timeBase.den, 1000);
    // Each N squared twenty-fifths in milliseconds, N squared times 40: 0, 40, 160, 360, 640,
    // 1000, 1440.
    EXPECT_EQ(r.pts, (std::vector<int64_t>{0, 40, 160, 360, 640, 1000, 1440}));
}

TEST_F(MediaInputTest, AudioBeforeTheVideoAddsNoFrameAndItsPacketsAreHandedOnInFileOrder) {
    // Video from 23 ms, audio from 0.
    const std::string path = scratch.file("audio-first.mkv");
    // -itsoffset delays the video input by 23 ms while the sine audio starts at 0.
    ASSERT_TRUE(ffmpeg({"-itsoffset", "0.023", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-f", "lavfi",
                        "-i", "sine=frequency=440:sample_rate=48000", "-map", "0:v", "-map", "1:a", "-frames:v", "20",
                        "-t", "1", "-c:v", "libx264", "-c:a", "aac", path}));
    const Reading r = readAll(path);
    ASSERT_TRUE(r.input) << r.openError;
    ASSERT_TRUE(r.ended) << r.error;
    ASSERT_EQ(r.frames.size(), 20u);
    EXPECT_EQ(r.pts, containerTimestamps(path, r.input->videoStreamIndex()));
    EXPECT_GE(r.pts.front(), 20);
    // The audio stream's packets, the first of them before any frame.
    const AVFormatContext* format = r.input->format();
    ASSERT_FALSE(r.packetStreams.empty());
    // Every packet handed on belongs to an audio stream.
    for (int stream : r.packetStreams)
        EXPECT_EQ(format->streams[stream]->codecpar->codec_type, AVMEDIA_TYPE_AUDIO);
    // -1 marks a frame, so the first event being a packet means audio arrived before any frame.
    EXPECT_NE(r.order.front(), -1);
    // The rate comes from testsrc2's 25 frames a second.
    EXPECT_EQ(r.input->video().frameRate.num, 25);
    EXPECT_EQ(r.input->video().frameRate.den, 1);
}

TEST_F(MediaInputTest, FrameCountComesFromTheContainerWhenItStatesOne) {
    const std::string mp4 = scratch.file("count.mp4"), mkv = scratch.file("count.mkv");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "9", "-c:v", "libx264", mp4}));
    // Copying into Matroska keeps the same nine frames but no stated count, so -1 below means the
    // count is unknown.
    ASSERT_TRUE(ffmpeg({"-i", mp4, "-c", "copy", mkv}));
    std::string error;
    const auto fromMp4 = MediaInput::open(mp4, 0, error);
    ASSERT_TRUE(fromMp4) << error;
    EXPECT_EQ(fromMp4->video().frameCount, 9);
    const auto fromMkv = MediaInput::open(mkv, 0, error);
    ASSERT_TRUE(fromMkv) << error;
    EXPECT_EQ(fromMkv->video().frameCount, -1);
}

// ---- Alpha -------------------------------------------------------------------

TEST_F(MediaInputTest, AlphaLandsInTheFourthByteExactly) {
    const int width = 37, height = 23;
    std::vector<uint8_t> rgba;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rgba.insert(rgba.end(), {uint8_t(x * 7), uint8_t(y * 11), uint8_t(x * y), uint8_t(x * 9 + y * 5)});
    writeBytes(scratch.file("in.rgba"), rgba);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    struct Case {
        const char* name;
        const char* codec;
        const char* pixelFormat;
    } const cases[] = {{"alpha.png", "png", "rgba"}, {"alpha.mov", "qtrle", "argb"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ffmpeg({"-f", "rawvideo", "-pix_fmt", "rgba", "-s", size, "-i", scratch.file("in.rgba"),
                            "-frames:v", "1", "-c:v", c.codec, "-pix_fmt", c.pixelFormat, scratch.file(c.name)}));
        const Reading r = readAll(scratch.file(c.name));
        ASSERT_TRUE(r.input) << r.openError;
        ASSERT_TRUE(r.ended) << r.error;
        ASSERT_EQ(r.frames.size(), 1u);
        EXPECT_TRUE(r.input->video().hasAlpha);
        const ConstFrameRows rows = r.rows(0);
        int mismatches = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Source pixels are RGBA, rows top to bottom.
                const uint8_t* source = &rgba[(size_t(y) * width + x) * 4];
                const uint8_t* pixel = rows.row(y) + 4 * x;
                // The output is BGRA: blue from source byte 2, red from byte 0, alpha unchanged.
                mismatches += pixel[0] != source[2] || pixel[1] != source[1] || pixel[2] != source[0] ||
                              pixel[3] != source[3];
            }
        EXPECT_EQ(mismatches, 0);
    }
}

// ---- Depth, geometry and streams ---------------------------------------------

TEST_F(MediaInputTest, InputAboveEightBitsGetsOneNotice) {
    const std::string path = scratch.file("ten.mkv");
    // FFV1 codes losslessly at 10 bits in 4:2:2.
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "2", "-pix_fmt",
                        "yuv422p10le", "-c:v", "ffv1", path}));
    const Reading r = readAll(path);
    ASSERT_TRUE(r.input) << r.openError;
    EXPECT_EQ(r.input->video().bitsPerChannel, 10);
    EXPECT_EQ(r.input->video().sourceFormat, AV_PIX_FMT_YUV422P10LE);
    // One notice for the whole clip, not one per frame, though two frames are read.
    ASSERT_EQ(r.input->notices().size(), 1u);
    const std::string& notice = r.input->notices()[0];
    EXPECT_NE(notice.find(path), std::string::npos) << notice;
    EXPECT_NE(notice.find("10"), std::string::npos) << notice;
    EXPECT_NE(notice.find("8 bits"), std::string::npos) << notice;
    EXPECT_EQ(r.frames.size(), 2u) << r.error;
}

TEST_F(MediaInputTest, RotationSampleAspectAndInterlacingAreRead) {
    const std::string path = scratch.file("phone.mp4");
    // setsar sets the sample aspect to 64/45 and setfield marks top field first; the x264 flags
    // code the frames interlaced.
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-vf", "setsar=64/45,setfield=tff",
                        "-frames:v", "3", "-c:v", "libx264", "-flags", "+ildct+ilme", "-x264-params",
                        "interlaced=1:tff=1", path}));
    // A quarter turn in the track header's matrix, as phones write it: the
    // matrix follows 'tkhd' and 40 bytes of the header, big-endian 16.16
    // fixed point (the last column 2.30).
    std::vector<uint8_t> bytes = readBytes(path);
    const uint8_t tkhd[] = {'t', 'k', 'h', 'd'};
    // The first occurrence of the tag; header points at its 't'.
    const auto header = std::search(bytes.begin(), bytes.end(), std::begin(tkhd), std::end(tkhd));
    ASSERT_NE(header, bytes.end());
    const uint32_t matrix[9] = {0, 0x10000, 0, 0xffff0000u, 0, 0, 0, 0, 0x40000000};
    for (int i = 0; i < 9; ++i)
        for (int b = 0; b < 4; ++b) header[44 + 4 * i + b] = uint8_t(matrix[i] >> (24 - 8 * b));
    writeBytes(path, bytes);
    const Reading r = readAll(path);
    ASSERT_TRUE(r.input) << r.openError;
    ASSERT_TRUE(r.ended) << r.error;
    const VideoDescription& video = r.input->video();
    // Nine 32-bit entries, 36 bytes.
    ASSERT_EQ(video.displayMatrix.size(), 36u);
    int32_t displayMatrix[9];
    // Copied out, since the byte vector's data carries no int32_t alignment.
    std::memcpy(displayMatrix, video.displayMatrix.data(), sizeof displayMatrix);
    // av_display_rotation_get returns degrees counterclockwise, so this quarter turn reads as -90.
    EXPECT_EQ(std::lround(av_display_rotation_get(displayMatrix)), -90);
    EXPECT_EQ(video.fieldOrder, AV_FIELD_TT);
    EXPECT_EQ(video.sampleAspect.num, 64);
    EXPECT_EQ(video.sampleAspect.den, 45);
    ASSERT_EQ(r.interlacing.size(), 3u);
    for (const auto& [interlaced, topFirst] : r.interlacing) {
        EXPECT_TRUE(interlaced);
        EXPECT_TRUE(topFirst);
    }

    // A clip with neither rotation nor interlacing gives no matrix and a progressive frame.
    const std::string plain = scratch.file("plain.mkv");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "1", "-c:v", "libx264", plain}));
    const Reading p = readAll(plain);
    ASSERT_TRUE(p.input) << p.openError;
    EXPECT_TRUE(p.input->video().displayMatrix.empty());
    ASSERT_EQ(p.interlacing.size(), 1u);
    EXPECT_FALSE(p.interlacing[0].first);
}

TEST_F(MediaInputTest, VideoStreamsAreChosenByNumberCountingNoAttachedPicture) {
    // Streams: 0 a 64x48 clip, 1 a 32x24 clip, 2 a PNG attached as cover.
    const std::string two = scratch.file("two.mkv"), cover = scratch.file("cover.png");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=red:size=16x16", "-frames:v", "1", cover}));
    // 0.16 s at 25 frames a second is four frames per clip; -attach adds the PNG as an attachment
    // stream with its MIME type.
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=0.16", "-f", "lavfi", "-i",
                        "testsrc2=size=32x24:rate=25:duration=0.16", "-map", "0", "-map", "1", "-c:v", "libx264",
                        "-attach", cover, "-metadata:s:t", "mimetype=image/png", two}));
    // Stream 1 is the 32x24 clip; the number counts video streams only.
    const Reading second = readAll(two, 1);
    ASSERT_TRUE(second.input) << second.openError;
    ASSERT_TRUE(second.ended) << second.error;
    EXPECT_EQ(second.input->videoStreamIndex(), 1);
    EXPECT_EQ(second.geometry().width, 32);
    EXPECT_EQ(second.frames.size(), 4u);
    // The other clip is handed on as packets.
    EXPECT_EQ(std::count(second.packetStreams.begin(), second.packetStreams.end(), 0), 4);

    const Reading first = readAll(two, 0);
    ASSERT_TRUE(first.input) << first.openError;
    EXPECT_EQ(first.input->videoStreamIndex(), 0);
    EXPECT_EQ(first.geometry().width, 64);
    EXPECT_EQ(first.frames.size(), 4u) << first.error;

    // The cover is no third video stream to choose.
    std::string error;
    // The attachment is not counted, so the video streams are only 0 and 1.
    EXPECT_FALSE(MediaInput::open(two, 2, error));
    EXPECT_EQ(error, two + " has no video stream 2 (its video streams are 0 to 1)");
    // A missing file fails to open, with an error naming the path.
    EXPECT_FALSE(MediaInput::open(cover + "-missing", 0, error));
    EXPECT_NE(error.find(cover + "-missing"), std::string::npos) << error;

    const std::string audioOnly = scratch.file("tone.wav");
    // A WAV file has audio only.
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine", "-t", "0.1", audioOnly}));
    EXPECT_FALSE(MediaInput::open(audioOnly, 0, error));
    EXPECT_EQ(error, audioOnly + " has no video stream");
}

TEST_F(MediaInputTest, AStillImageIsOneFrame) {
    const std::string path = scratch.file("still.png");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=40x30", "-frames:v", "1", path}));
    const Reading r = readAll(path);
    ASSERT_TRUE(r.input) << r.openError;
    ASSERT_TRUE(r.ended) << r.error;
    EXPECT_EQ(r.frames.size(), 1u);
    EXPECT_FALSE(r.input->video().hasAlpha);
    // With no alpha in the source, the fourth byte is filled opaque.
    EXPECT_EQ(r.frames[0][3], 255);
}

// ---- Bad input -----------------------------------------------------------------

// A clip cut short or damaged fails at the frame where decoding stopped,
// after the frames before it; it never ends as if it were whole.
TEST_F(MediaInputTest, ACutOrDamagedClipFailsNamingTheFrame) {
    const std::string source = scratch.file("whole.mkv");
    // -g 10 puts a keyframe every ten frames.
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-frames:v", "50", "-g", "10", "-c:v",
                        "libx264", source}));
    // +faststart moves the index to the front, so cutting the tail leaves an MP4 that still opens.
    ASSERT_TRUE(ffmpeg({"-i", source, "-c", "copy", "-movflags", "+faststart", scratch.file("whole.mp4")}));
    // Not a transport stream: it states no length, so one cut where a packet
    // ends reads as a shorter stream that is whole.
    for (const char* extension : {"mkv", "mp4"}) {
        SCOPED_TRACE(extension);
        const Reading whole = readAll(scratch.file(std::string("whole.") + extension));
        ASSERT_TRUE(whole.ended) << whole.error;
        ASSERT_EQ(whole.frames.size(), 50u);

        std::vector<uint8_t> bytes = readBytes(scratch.file(std::string("whole.") + extension));
        // Keeps the first 60 percent of the bytes.
        bytes.resize(bytes.size() * 6 / 10);
        const std::string cut = scratch.file(std::string("cut.") + extension);
        writeBytes(cut, bytes);
        const Reading r = readAll(cut);
        ASSERT_TRUE(r.input) << r.openError;
        EXPECT_FALSE(r.ended);
        const std::string prefix = "cannot decode " + cut + " at frame ";
        ASSERT_EQ(r.error.compare(0, prefix.size(), prefix), 0) << r.error;
        // atol reads the frame number that follows the prefix.
        const long number = std::atol(r.error.c_str() + prefix.size());
        // The cut lies well past the first group of ten frames and before the end.
        EXPECT_GT(number, 10);
        EXPECT_LT(number, 50);
        // Frames decoded before the failure are kept, and no more than the frame it names.
        EXPECT_LE(r.frames.size(), size_t(number));
        // It stays failed.
        int64_t pts = 0;
        const AVPacket* packet = nullptr;
        std::vector<uint8_t> buffer(r.geometry().bytes());
        std::string again;
        // Another call after the failure returns failed again, with the same message.
        EXPECT_EQ(r.input->next(bottomUpRows(buffer.data(), r.geometry()), pts, packet, again),
                  MediaInput::Event::failed);
        EXPECT_EQ(again, r.error);
    }
}

TEST_F(MediaInputTest, AFrameSizeChangeIsRefusedAtTheFirstFrameOfTheNewSize) {
    const std::string first = scratch.file("a.h264"), second = scratch.file("b.h264");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "5", "-c:v", "libx264", first}));
    // Raw H.264 streams simply concatenate, so the decoder meets the smaller frames mid-stream.
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=32x24:rate=25", "-frames:v", "5", "-c:v", "libx264", second}));
    std::vector<uint8_t> joined = readBytes(first);
    const std::vector<uint8_t> tail = readBytes(second);
    joined.insert(joined.end(), tail.begin(), tail.end());
    const std::string path = scratch.file("joined.h264");
    writeBytes(path, joined);
    const Reading r = readAll(path);
    ASSERT_TRUE(r.input) << r.openError;
    EXPECT_EQ(r.frames.size(), 5u);
    // Frames are numbered from 1: the five 64x48 frames, then frame 6 is the first at 32x24.
    EXPECT_EQ(r.error, "frame 6 of " + path + " is 32x24, not 64x48 like the frames before it");
}

TEST_F(MediaInputTest, APixelFormatChangeIsConvertedFromTheNewFormat) {
    // One colour, coded 4:2:0 and then 4:4:4.
    const std::string first = scratch.file("a.h264"), second = scratch.file("b.h264");
    // The same colour coded twice, first with subsampled chroma and then with full chroma.
    for (const auto& [path, format] : {std::pair{first, "yuv420p"}, std::pair{second, "yuv444p"}})
        ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=0x3366cc:size=64x48:rate=25", "-frames:v", "3", "-c:v",
                            "libx264", "-pix_fmt", format, path}));
    std::vector<uint8_t> joined = readBytes(first);
    const std::vector<uint8_t> tail = readBytes(second);
    joined.insert(joined.end(), tail.begin(), tail.end());
    const std::string path = scratch.file("joined.h264");
    writeBytes(path, joined);
    const Reading r = readAll(path);
    ASSERT_TRUE(r.input) << r.openError;
    ASSERT_TRUE(r.ended) << r.error;
    ASSERT_EQ(r.frames.size(), 6u);
    for (const std::vector<uint8_t>& frame : r.frames)
        for (size_t i = 0; i < frame.size(); i += 4) {
            // In BGRA order, byte 0 is the blue of 0x3366cc and byte 2 its red, within 4 levels.
            ASSERT_NEAR(frame[i], 0xcc, 4) << i;
            ASSERT_NEAR(frame[i + 1], 0x66, 4) << i;
            ASSERT_NEAR(frame[i + 2], 0x33, 4) << i;
        }
}

// Refused when opened, before any frame is allocated; a size the demuxer
// itself rejects fails the same way, naming the file.
TEST_F(MediaInputTest, FramesWiderOrTallerThanTheLimitAreRefusedWhenOpened) {
    struct Case {
        const char* header;
        const char* error;  // after the path, or null: any error naming it
    } const cases[] = {
        {"W33000 H16", " has frames of 33000x16, larger than tonquill takes (at most 32768 pixels a side)"},
        {"W16 H40000", " has frames of 16x40000, larger than tonquill takes (at most 32768 pixels a side)"},
        {"W40000 H40000", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        const std::string path = scratch.file("huge.y4m");
        // A YUV4MPEG2 header whose W and H fields set the frame size, followed by a frame marker
        // with no pixel data.
        const std::string text = std::string("YUV4MPEG2 ") + c.header + " F25:1 Ip A1:1 C420jpeg\nFRAME\n";
        writeBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
        std::string error;
        // open must return no input, refusing the file before any frame is read.
        EXPECT_FALSE(MediaInput::open(path, 0, error));
        if (c.error)
            EXPECT_EQ(error, path + c.error);
        else
            EXPECT_NE(error.find(path), std::string::npos) << error;
    }
}

}  // namespace
