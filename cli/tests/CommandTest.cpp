// The built command end to end: raw frames against properties and against
// the engine run directly, settings, previews and clips made by ffmpeg.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <thread>

#include "CommandRunner.h"
#include "engine/LevelEngine.h"
#include "host/InstanceData.h"
#include "hostkit/ReferenceHistogram.h"
#include "hostkit/SyntheticFrames.h"

namespace {

// One 64x48 BGRA frame is 12288 bytes.
constexpr int32_t W = 64, H = 48;
constexpr size_t frameBytes = size_t{W} * H * 4;

// Frames of natural and dim content, with pure black areas and a nonzero
// fourth byte that the output must clear.
std::vector<uint8_t> makeClip(int frames) {
    std::vector<uint8_t> clip(frameBytes * frames);
    for (int f = 0; f < frames; ++f) {
        uint8_t* frame = clip.data() + frameBytes * f;
        if (f % 2) fillDarkFrame(frame, W, H, W * 4, 7u + f);
        else fillNaturalFrame(frame, W, H, W * 4, 11u + f);
        // 0x5A + i taken modulo 256 is zero only when i ≡ 166 (mod 256). i is always 3 mod 4 and
        // 166 is 2 mod 4, so every fourth byte is nonzero. For example, i = 3 gives 0x5D and i =
        // 167 gives 1.
        for (size_t i = 3; i < frameBytes; i += 4) frame[i] = static_cast<uint8_t>(0x5A + i);
    }
    return clip;
}

// The engine itself, called directly on a fresh thread over the same frames.
std::vector<uint8_t> engineOutput(const std::vector<uint8_t>& clip, int32_t boost, int32_t weighting,
                                  int32_t focus) {
    // Each call gets a new thread, so the engine uses that thread's own noise source rather than
    // one that earlier calls in this test process have already used.
    std::vector<uint8_t> out(clip.size());
    std::thread([&] {
        InstanceData record{};
        record.boost = boost;
        record.colourWeighting = weighting;
        record.focus = focus;
        // Builds the histogram from the frame passed as `data`, using the fixed 64x48 geometry and
        // a stride of W*4.
        const auto histogram = [](const void* data, int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t* table,
                                  int type) {
            referenceHistogram(static_cast<const uint8_t*>(data), W, H, W * 4, x, y, dx, dy, table, type);
        };
        // Frames go to the engine in clip order, each frameBytes further on, and each result is
        // written at the same offset in `out`.
        for (size_t offset = 0; offset < clip.size(); offset += frameBytes) {
            const SourceFrame src{clip.data() + offset, W, H, W * 4, histogram, clip.data() + offset};
            correctFrame(record, src, DestinationFrame{out.data() + offset}, NoiseSource::forThisThread());
        }
    }).join();
    return out;
}

std::string sizeArg() { return std::to_string(W) + "x" + std::to_string(H); }

class RawCommand : public ::testing::Test {
protected:
    // A fresh scratch folder for each test, with the raw input always at in.bgra inside it.
    ScratchFolder dir;
    std::string input = dir.file("in.bgra");

    // Adds --quiet and the size before the settings, so a successful run must leave stderr empty.
    // Returns the output file's bytes, whatever the status was.
    std::vector<uint8_t> run(const std::vector<std::string>& settings, const std::string& name = "out.bgra") {
        std::vector<std::string> args{"--quiet", "--size", sizeArg()};
        args.insert(args.end(), settings.begin(), settings.end());
        args.insert(args.end(), {input, dir.file(name)});
        const CommandResult r = runTonquillCommand(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        return readFile(dir.file(name));
    }
};

TEST_F(RawCommand, ZeroBoostNeverBrightensTurnsBlackToOneAndClearsTheFourthByte) {
    const std::vector<uint8_t> clip = makeClip(4);
    writeFile(input, clip);
    const std::vector<uint8_t> out = run({"--boost", "0"});
    ASSERT_EQ(out.size(), clip.size());
    int blacks = 0;
    for (size_t p = 0; p < clip.size(); p += 4) {
        const uint8_t* s = &clip[p];
        const uint8_t* d = &out[p];
        // The fourth byte was nonzero in every input pixel (see makeClip) and must be 0 in every
        // output pixel.
        ASSERT_EQ(d[3], 0) << "pixel " << p / 4;
        // Pure black input becomes 1,1,1, not 0.
        if (s[0] == 0 && s[1] == 0 && s[2] == 0) {
            ++blacks;
            EXPECT_TRUE(d[0] == 1 && d[1] == 1 && d[2] == 1) << "pixel " << p / 4;
        } else if (s[0] + s[1] + s[2] >= 9) {  // surely a brightness index above 0
            for (int c = 0; c < 3; ++c) ASSERT_LE(d[c], s[c]) << "pixel " << p / 4 << " channel " << c;
        }
    }
    // Across four frames more than 100 pixels must be pure black, so the black branch above is
    // really tested.
    EXPECT_GT(blacks, 100);
}

TEST_F(RawCommand, MatchesTheEngineRunDirectlyAndRepeatsByteForByte) {
    const std::vector<uint8_t> clip = makeClip(5);
    writeFile(input, clip);
    // The settings the command should arrive at for each argument list. Omitted values default to
    // 0, 150 and 150. Options given after --config override its values, so Config(1, 2, 3) with
    // --boost 250 --focus 40 gives 250, 2, 40.
    const struct {
        std::vector<std::string> args;
        int32_t boost, weighting, focus;
    } cases[] = {
        {{}, 0, 150, 150},
        {{"--boost", "300"}, 300, 150, 150},
        {{"--config", "Config(120, 0, 300)"}, 120, 0, 300},
        {{"--config", "Config(1, 2, 3)", "--boost", "250", "--focus", "40"}, 250, 2, 40},
        {{"--colour-weighting", "300"}, 0, 300, 150},
    };
    for (const auto& c : cases) {
        // Two runs into different files must agree byte for byte with each other and with the
        // engine called directly.
        const std::vector<uint8_t> first = run(c.args, "a.bgra");
        const std::vector<uint8_t> second = run(c.args, "b.bgra");
        EXPECT_EQ(first.size(), clip.size());
        EXPECT_TRUE(first == second) << "two runs differ, boost " << c.boost;
        EXPECT_TRUE(first == engineOutput(clip, c.boost, c.weighting, c.focus))
            << "differs from the engine, settings " << c.boost << ", " << c.weighting << ", " << c.focus;
    }
}

TEST_F(RawCommand, WritesAnExistingPipeOrDeviceDirectly) {
    const std::vector<uint8_t> clip = makeClip(2);
    writeFile(input, clip);
    // The expected bytes come from an ordinary file run with the same settings, and the second
    // run's stdout is then compared with them.
    const std::vector<uint8_t> expected = run({"--boost", "300"});
    const CommandResult r =
        runTonquillCommand({"--quiet", "--size", sizeArg(), "--boost", "300", input, "/dev/stdout"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::vector<uint8_t>(r.out.begin(), r.out.end()) == expected);
    // /dev/stdout must not be a regular file here, so the second run really wrote to a device or
    // pipe in place.
    struct stat info {};
    ASSERT_EQ(stat("/dev/stdout", &info), 0);
    EXPECT_FALSE(S_ISREG(info.st_mode));
}

TEST_F(RawCommand, ReplacesAnExistingFileAndLeavesNoTemporaryFile) {
    writeFile(input, makeClip(2));
    writeFile(dir.file("out.bgra"), {1, 2, 3});
    // The three old bytes are replaced by two frames, 2 * 12288 = 24576 bytes, and no other entry
    // appears.
    EXPECT_EQ(run({}).size(), 2 * frameBytes);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.bgra", "out.bgra"}));
}

TEST(Streaming, PeakMemoryDoesNotGrowWithTheClipsLength) {
    // Frames of a megabyte: a command that kept the clip would need 60 more.
    ScratchFolder dir;
    // 512 * 512 * 4 = 1048576 bytes, one MiB per frame.
    const int32_t side = 512;
    std::vector<uint8_t> frame(size_t{side} * side * 4);
    fillNaturalFrame(frame.data(), side, side, side * 4, 1u);
    long peak[2] = {};
    const int lengths[2] = {4, 64};
    for (int i = 0; i < 2; ++i) {
        {
            std::ofstream clip(dir.file("clip.bgra"), std::ios::binary);
            for (int f = 0; f < lengths[i]; ++f)
                clip.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
        }
        const CommandResult r = runTonquillCommand({"--size", "512x512", dir.file("clip.bgra"), dir.file("out.bgra")});
        ASSERT_EQ(r.status, 0) << r.err;
        peak[i] = r.peakMemoryKb;
    }
    // peakMemoryKb is in kB, so 2048 kB means room for at least two one-MiB frames.
    EXPECT_GT(peak[0], 2 * 1024);  // two frames at least
    // The 64-frame run may use at most 8 MiB more at its peak than the 4-frame run. Keeping 60
    // more frames would add 60 MiB.
    EXPECT_LT(peak[1], peak[0] + 8 * 1024) << "peak kB: " << peak[0] << " for 4 frames, " << peak[1] << " for 64";
}

TEST(PrintConfig, PrintsTheInstanceLineAndRoundTrips) {
    const struct {
        std::vector<std::string> args;
        const char* line;
    } cases[] = {
        {{}, "Config(0, 150, 150)"},
        {{"--config", "Config(300, 0, 75)"}, "Config(300, 0, 75)"},
        {{"--config", "  Config ( 12 ,-3,\t400 ) ; "}, "Config(12, -3, 400)"},
        {{"--config", "Config(-2147483648, 2147483647, 0)"}, "Config(-2147483648, 2147483647, 0)"},
        {{"--boost", "300"}, "Config(300, 150, 150)"},
        {{"--focus=7", "--colour-weighting", "-1"}, "Config(0, -1, 7)"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--print-config");
        const CommandResult first = runTonquillCommand(args);
        EXPECT_EQ(first.status, 0) << first.err;
        EXPECT_EQ(first.out, std::string(c.line) + "\n");
        // The printed line, given back, gives the same line.
        const CommandResult second = runTonquillCommand({"--config", c.line, "--print-config"});
        EXPECT_EQ(second.out, first.out);
    }
}

TEST(Information, VersionNamesTheFilterAndHelpShowsEveryOption) {
    const CommandResult version = runTonquillCommand({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "Tonquill and Contrast (1.0)\n");
    const CommandResult help = runTonquillCommand({"--help"});
    EXPECT_EQ(help.status, 0);
    // Each option name must appear somewhere in the help text, along with the --boost example.
    for (const char* option : {"--config", "--boost", "--colour-weighting", "--focus", "--print-config", "--size",
                               "--frame-rate", "--preview", "--quiet", "--help", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    EXPECT_NE(help.out.find("e.g. --boost 300"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Clips and images through ffmpeg

struct StreamFacts {
    std::string width, height, rate, frames, audioCodec;
};

// -count_packets makes nb_read_packets available, and csv=p=0 prints bare values. Trailing
// newlines and commas are removed, so a missing stream gives an empty string.
std::string probeValue(const std::string& file, const std::string& stream, const std::string& entry) {
    const CommandResult r = runProgram({"ffprobe", "-v", "error", "-select_streams", stream, "-count_packets",
                                        "-show_entries", "stream=" + entry, "-of", "csv=p=0", file});
    std::string value = r.out;
    while (!value.empty() && (value.back() == '\n' || value.back() == ',')) value.pop_back();
    return value;
}

StreamFacts factsOf(const std::string& file) {
    // Width, height, rate and packet count come from the first video stream, and the codec from
    // the first audio stream, which is empty when there is no audio.
    return StreamFacts{probeValue(file, "v:0", "width"), probeValue(file, "v:0", "height"),
                       probeValue(file, "v:0", "r_frame_rate"), probeValue(file, "v:0", "nb_read_packets"),
                       probeValue(file, "a:0", "codec_name")};
}

class ClipCommand : public ::testing::Test {
protected:
    void SetUp() override {
        if (findProgram("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
    }
    // A short dim clip from ffmpeg's generated sources, with a tone as audio.
    void makeClip(const std::string& file, const std::string& size, const std::string& rate,
                  const std::vector<std::string>& codecs) {
        // testsrc2 with lowered contrast and brightness gives the dim picture, and a 330 Hz sine
        // over the same second gives the audio. The codec arguments go just before the file name.
        std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                      "testsrc2=size=" + size + ":rate=" + rate + ":duration=1,eq=contrast=0.4:brightness=-0.3",
                                      "-f", "lavfi", "-i", "sine=frequency=330:duration=1"};
        argv.insert(argv.end(), codecs.begin(), codecs.end());
        argv.push_back(file);
        const CommandResult r = runProgram(argv);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    ScratchFolder dir;
};

TEST_F(ClipCommand, KeepsSizeRateFrameCountAndAudio) {
    const struct {
        const char* in;
        std::vector<std::string> codecs;
        const char* out;
        const char* audio;  // the codec the output's audio must have
    } cases[] = {
        // AAC is copied into MP4 and Matroska unchanged.
        {"in.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}, "out.mkv", "aac"},
        {"in.mkv", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}, "out.mp4", "aac"},
        // PCM does not go into MP4: it is encoded with the container's default.
        {"pcm.mkv", {"-c:v", "ffv1", "-c:a", "pcm_s16le"}, "out2.mp4", "aac"},
    };
    for (const auto& c : cases) {
        // 96x64 at 12 frames per second for one second gives the 12 frames checked below.
        makeClip(dir.file(c.in), "96x64", "12", c.codecs);
        const CommandResult r = runTonquillCommand({"--boost", "300", dir.file(c.in), dir.file(c.out)});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const StreamFacts facts = factsOf(dir.file(c.out));
        EXPECT_EQ(facts.width, "96") << c.out;
        EXPECT_EQ(facts.height, "64");
        EXPECT_EQ(facts.rate, "12/1");
        EXPECT_EQ(facts.frames, "12");
        EXPECT_EQ(facts.audioCodec, c.audio) << c.in << " -> " << c.out;
    }
}

TEST_F(ClipCommand, DecodedClipGivesTheSameFramesAsRawInput) {
    // Lossless in, raw out: the command filters exactly the decoded frames.
    makeClip(dir.file("in.mkv"), "50x30", "5", {"-c:v", "ffv1", "-an"});
    const CommandResult decoded =
        runProgram({"ffmpeg", "-v", "error", "-i", dir.file("in.mkv"), "-f", "rawvideo", "-pix_fmt", "bgra",
                    dir.file("in.bgra")});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    // The same boost over the decoded clip and over ffmpeg's own raw decoding of it must give
    // identical bytes.
    ASSERT_EQ(runTonquillCommand({"--boost", "200", dir.file("in.mkv"), dir.file("a.bgra")}).status, 0);
    ASSERT_EQ(runTonquillCommand({"--boost", "200", "--size", "50x30", dir.file("in.bgra"), dir.file("b.bgra")})
                  .status,
              0);
    const std::vector<uint8_t> a = readFile(dir.file("a.bgra"));
    EXPECT_EQ(a.size(), size_t{50} * 30 * 4 * 5);
    EXPECT_TRUE(a == readFile(dir.file("b.bgra")));
}

TEST_F(ClipCommand, ImagesAndClipsFromRawFrames) {
    // One picture in, one out; raw frames into a clip at the rate asked for,
    // with odd sides kept exactly.
    makeClip(dir.file("still.png"), "40x30", "1", {"-frames:v", "1", "-an"});
    // A single PNG becomes a single JPEG of the same 40-pixel width.
    ASSERT_EQ(runTonquillCommand({"--boost", "300", dir.file("still.png"), dir.file("fixed.jpg")}).status, 0);
    EXPECT_EQ(probeValue(dir.file("fixed.jpg"), "v:0", "width"), "40");

    // 33 * 17 * 4 * 3 = 6732 bytes, all set to 60: three flat frames with odd width and height.
    writeFile(dir.file("odd.bgra"), std::vector<uint8_t>(size_t{33} * 17 * 4 * 3, 60));
    const CommandResult r = runTonquillCommand({"--size", "33x17", "--frame-rate", "30000/1001",
                                                dir.file("odd.bgra"), dir.file("odd.mp4")});
    ASSERT_EQ(r.status, 0) << r.err;
    const StreamFacts facts = factsOf(dir.file("odd.mp4"));
    EXPECT_EQ(facts.width + "x" + facts.height, "33x17");
    // The fractional rate must survive exactly, and the output has no audio stream, so its codec
    // name is empty.
    EXPECT_EQ(facts.rate, "30000/1001");
    EXPECT_EQ(facts.frames, "3");
    EXPECT_EQ(facts.audioCodec, "");
}

TEST_F(ClipCommand, PreviewShowsBothHalvesOfTheMiddleFrame) {
    // Three different flat frames: the preview's halves must be the middle
    // one before and after the filter.
    std::vector<uint8_t> clip(frameBytes * 3);
    // Frame f has every byte set to 40 + 30f, so the three frames hold 40, 70 and 100.
    for (int f = 0; f < 3; ++f) std::memset(clip.data() + frameBytes * f, 40 + 30 * f, frameBytes);
    writeFile(dir.file("in.bgra"), clip);
    const CommandResult r = runTonquillCommand({"--size", sizeArg(), "--boost", "300", "--preview",
                                                dir.file("p.png"), dir.file("in.bgra"), dir.file("out.bgra")});
    ASSERT_EQ(r.status, 0) << r.err;
    const CommandResult picture = runProgram(
        {"ffmpeg", "-v", "error", "-i", dir.file("p.png"), "-f", "rawvideo", "-pix_fmt", "bgra", "pipe:1"});
    ASSERT_EQ(picture.status, 0);
    // The preview is 2 * 64 + 2 = 130 pixels wide and 48 tall, 24960 BGRA bytes.
    const int32_t pictureWidth = 2 * W + 2;
    ASSERT_EQ(picture.out.size(), size_t{4} * pictureWidth * H);
    const std::vector<uint8_t> out = readFile(dir.file("out.bgra"));
    const auto pixel = [&](int32_t x, int32_t y) {
        // Returns the first byte, blue in BGRA, of the preview pixel at (x, y).
        return static_cast<uint8_t>(picture.out[(size_t{4} * (size_t(y) * pictureWidth + x))]);
    };
    // (1, 1) lies in the left half, which must be the middle frame before filtering, 70 in every
    // byte.
    EXPECT_EQ(pixel(1, 1), 70);  // the middle frame as it came
    // The right half starts at x = W + 2 = 66, so x = 67 matches pixel (1, 1) of the middle output
    // frame. That is byte frameBytes + 4 * W (one row) + 4 (one pixel) = frameBytes + 4 * (W + 1).
    EXPECT_EQ(pixel(W + 2 + 1, 1), out[frameBytes + 4 * (W + 1)]);  // and as the filter left it
}

}  // namespace
