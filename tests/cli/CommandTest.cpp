// The built command end to end: raw frames against properties and against
// the engine run directly, settings, previews and clips made by ffmpeg.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <cstring>
#include <fstream>
#include <thread>

#include "CommandRunner.h"
#include "cli/media/MediaCommon.h"
#include "engine/HostHistogram.h"
#include "engine/LevelEngine.h"
#include "host/InstanceData.h"
#include "hostkit/SyntheticFrames.h"

namespace {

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
        for (size_t i = 3; i < frameBytes; i += 4) frame[i] = static_cast<uint8_t>(0x5A + i);
    }
    return clip;
}

// One frame with its rows in the other order (files hold frames top-down,
// the host hands them to the filter bottom-up).
void turnOver(const uint8_t* from, uint8_t* to) {
    const size_t rowBytes = size_t{W} * 4;
    for (int32_t y = 0; y < H; ++y) std::memcpy(to + (H - 1 - y) * rowBytes, from + y * rowBytes, rowBytes);
}

// The engine itself, called directly on a fresh thread over the same frames,
// each handed over bottom-up as the host does and counted with the host's
// Histogram, then turned back to the file's order.
std::vector<uint8_t> engineOutput(const std::vector<uint8_t>& clip, int32_t boost, int32_t weighting,
                                  int32_t focus) {
    std::vector<uint8_t> out(clip.size());
    std::thread([&] {
        InstanceData record{};
        record.boost = boost;
        record.colourWeighting = weighting;
        record.focus = focus;
        const auto histogram = [](const void* data, int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t* table,
                                  int type) {
            countHostHistogram(static_cast<const uint8_t*>(data), W, H, W * 4, x, y, dx, dy, table, type);
        };
        std::vector<uint8_t> in(frameBytes), corrected(frameBytes);
        for (size_t offset = 0; offset < clip.size(); offset += frameBytes) {
            turnOver(clip.data() + offset, in.data());
            const SourceFrame src{in.data(), W, H, W * 4, histogram, in.data()};
            correctFrame(record, src, DestinationFrame{corrected.data()}, NoiseSource::forThisThread());
            turnOver(corrected.data(), out.data() + offset);
        }
    }).join();
    return out;
}

std::string sizeArg() { return std::to_string(W) + "x" + std::to_string(H); }

class RawCommand : public ::testing::Test {
protected:
    ScratchFolder dir;
    std::string input = dir.file("in.bgra");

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
        ASSERT_EQ(d[3], 0) << "pixel " << p / 4;
        if (s[0] == 0 && s[1] == 0 && s[2] == 0) {
            ++blacks;
            EXPECT_TRUE(d[0] == 1 && d[1] == 1 && d[2] == 1) << "pixel " << p / 4;
        } else if (s[0] + s[1] + s[2] >= 9) {  // surely a brightness index above 0
            for (int c = 0; c < 3; ++c) ASSERT_LE(d[c], s[c]) << "pixel " << p / 4 << " channel " << c;
        }
    }
    EXPECT_GT(blacks, 100);
}

TEST_F(RawCommand, MatchesTheEngineRunDirectlyAndRepeatsByteForByte) {
    const std::vector<uint8_t> clip = makeClip(5);
    writeFile(input, clip);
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
    const std::vector<uint8_t> expected = run({"--boost", "300"});
    const CommandResult r =
        runTonquillCommand({"--quiet", "--size", sizeArg(), "--boost", "300", input, "/dev/stdout"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::vector<uint8_t>(r.out.begin(), r.out.end()) == expected);
    struct stat info {};
    ASSERT_EQ(stat("/dev/stdout", &info), 0);
    EXPECT_FALSE(S_ISREG(info.st_mode));
}

TEST_F(RawCommand, ReplacesAnExistingFileAndLeavesNoTemporaryFile) {
    writeFile(input, makeClip(2));
    writeFile(dir.file("out.bgra"), {1, 2, 3});
    EXPECT_EQ(run({}).size(), 2 * frameBytes);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.bgra", "out.bgra"}));
}

TEST(Streaming, PeakMemoryDoesNotGrowWithTheClipsLength) {
    // Frames of a megabyte: a command that kept the clip would need 60 more.
    ScratchFolder dir;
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
    EXPECT_GT(peak[0], 2 * 1024);  // two frames at least
    EXPECT_LT(peak[1], peak[0] + 8 * 1024) << "peak kB: " << peak[0] << " for 4 frames, " << peak[1] << " for 64";
}

// The high-water mark of a running process's resident memory, in kB. (The
// peak that wait4 reports would also count the test's own memory, which
// the command's process held between fork and exec.)
long residentHighWater(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Frames from a pipe, through the command, into another pipe that is read
// back: a long clip that takes no disk. The command's peak memory is read
// while it waits for its last frames to be taken.
struct SoakRun {
    int status = -1;
    std::string err;
    long peakKb = -1;
    int64_t bytesOut = 0;
    bool fourthBytesZero = true;
};

SoakRun streamFrames(int frames) {
    ScratchFolder dir;
    const std::string in = dir.file("in.bgra"), out = dir.file("out.bgra"), err = dir.file("stderr");
    EXPECT_EQ(mkfifo(in.c_str(), 0600), 0);
    EXPECT_EQ(mkfifo(out.c_str(), 0600), 0);
    signal(SIGPIPE, SIG_IGN);  // a command that dies early must not take the test with it
    const std::string size = sizeArg();
    const pid_t pid = fork();
    if (pid == 0) {
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(errFd, 2);
        execl(TONQUILL_COMMAND, TONQUILL_COMMAND, "--quiet", "--size", size.c_str(), in.c_str(), out.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    const std::vector<uint8_t> clip = makeClip(8);
    SoakRun run;
    std::thread feeder([&] {
        const int fd = open(in.c_str(), O_WRONLY);
        for (int f = 0; f < frames && fd >= 0; ++f)
            if (write(fd, clip.data() + frameBytes * (f % 8), frameBytes) != static_cast<ssize_t>(frameBytes)) break;
        if (fd >= 0) close(fd);
    });
    std::thread reader([&] {
        const int fd = open(out.c_str(), O_RDONLY);
        // Eight frames before the end the command cannot finish until they
        // are read: more than a full pipe.
        const int64_t sampleAt = int64_t{frames - 8} * int64_t{frameBytes};
        std::vector<uint8_t> buffer(1 << 16);
        for (ssize_t n = 1; fd >= 0 && n > 0;) {
            if (run.bytesOut == sampleAt) run.peakKb = residentHighWater(pid);
            size_t want = buffer.size();
            if (run.bytesOut < sampleAt && sampleAt - run.bytesOut < int64_t(want)) want = size_t(sampleAt - run.bytesOut);
            n = read(fd, buffer.data(), want);
            for (ssize_t i = 0; i < n; ++i)
                if ((run.bytesOut + i) % 4 == 3 && buffer[i] != 0) run.fourthBytesZero = false;
            if (n > 0) run.bytesOut += n;
        }
        if (fd >= 0) close(fd);
    });
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Had the command ended without opening a pipe, its other end opens and
    // closes here, so that neither thread waits for ever.
    close(open(in.c_str(), O_RDONLY | O_NONBLOCK));
    close(open(out.c_str(), O_WRONLY | O_NONBLOCK));
    feeder.join();
    reader.join();
    const std::vector<uint8_t> text = readFile(err);
    run.err.assign(text.begin(), text.end());
    return run;
}

TEST(Streaming, ThousandsOfFramesInSteadyMemory) {
    // Frames of 12 KiB: growth by a few dozen bytes a frame shows over 9700 more.
    const int lengths[2] = {300, 10000};
    long peak[2] = {};
    for (int i = 0; i < 2; ++i) {
        const SoakRun run = streamFrames(lengths[i]);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.bytesOut, int64_t{lengths[i]} * int64_t{frameBytes});
        EXPECT_TRUE(run.fourthBytesZero);
        ASSERT_GT(run.peakKb, 0);
        peak[i] = run.peakKb;
    }
    std::printf("peak resident memory: %ld kB for %d frames, %ld kB for %d\n", peak[0], lengths[0], peak[1], lengths[1]);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's own bookkeeping (its quarantine of freed blocks,
    // their shadow) moves the peak by a few hundred kB from run to run.
    const long margin = 1024;
#else
    const long margin = 256;
#endif
    EXPECT_LE(peak[1], peak[0] + margin) << "kB";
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
    for (const char* option : {"--config", "--boost", "--colour-weighting", "--focus", "--print-config", "--size",
                               "--frame-rate", "--preview", "--video-stream", "--video-codec", "--video-options",
                               "--format", "--quiet", "--help", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    EXPECT_NE(help.out.find("e.g. --boost 300"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Clips and images through FFmpeg's libraries (made and inspected by the
// ffmpeg and ffprobe programs)

struct StreamFacts {
    std::string width, height, rate, frames, audioCodec;
};

std::string probeValue(const std::string& file, const std::string& stream, const std::string& entry) {
    const CommandResult r = runProgram({"ffprobe", "-v", "error", "-select_streams", stream, "-count_packets",
                                        "-show_entries", "stream=" + entry, "-of", "csv=p=0", file});
    std::string value = r.out;
    while (!value.empty() && (value.back() == '\n' || value.back() == ',')) value.pop_back();
    return value;
}

StreamFacts factsOf(const std::string& file) {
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
    // MP4 takes PCM from FFmpeg 7.0 on: there it is copied as it is.
    const bool mp4TakesPcm =
        avformat_query_codec(av_guess_format("mp4", nullptr, nullptr), AV_CODEC_ID_PCM_S16LE, FF_COMPLIANCE_NORMAL) == 1;
    const struct {
        const char* in;
        std::vector<std::string> codecs;
        const char* out;
        const char* audio;  // the codec the output's audio must have
    } cases[] = {
        // AAC is copied into MP4 and Matroska unchanged.
        {"in.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}, "out.mkv", "aac"},
        {"in.mkv", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}, "out.mp4", "aac"},
        // Where MP4 does not take PCM, it stays lossless: FLAC, with a note.
        {"pcm.mkv", {"-c:v", "ffv1", "-c:a", "pcm_s16le"}, "out2.mp4", mp4TakesPcm ? "pcm_s16le" : "flac"},
    };
    for (const auto& c : cases) {
        makeClip(dir.file(c.in), "96x64", "12", c.codecs);
        const CommandResult r = runTonquillCommand({"--boost", "300", dir.file(c.in), dir.file(c.out)});
        ASSERT_EQ(r.status, 0) << r.err;
        const bool reencoded = std::string(c.audio) == "flac";
        EXPECT_EQ(r.err, reencoded ? "tonquill: note: re-encoded stream 1 (audio, pcm_s16le) of the input as flac: "
                                     "the mp4 format does not take pcm_s16le\n"
                                   : "");
        const StreamFacts facts = factsOf(dir.file(c.out));
        EXPECT_EQ(facts.width, "96") << c.out;
        EXPECT_EQ(facts.height, "64");
        EXPECT_EQ(facts.rate, "12/1");
        EXPECT_EQ(facts.frames, "12");
        EXPECT_EQ(facts.audioCodec, c.audio) << c.in << " -> " << c.out;
    }
}

TEST_F(ClipCommand, EachRunGivesTheSameBytes) {
    // Runs are independent: a library of clips can be corrected side by
    // side, and again, with the same files as the result.
    makeClip(dir.file("in.mkv"), "64x48", "10", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"});
    for (const char* output : {"out.mkv", "out.mp4", "out.mov"}) {
        SCOPED_TRACE(output);
        std::vector<uint8_t> runs[2];
        for (std::vector<uint8_t>& bytes : runs) {
            const CommandResult r = runTonquillCommand({"--quiet", "--boost", "200", dir.file("in.mkv"), dir.file(output)});
            ASSERT_EQ(r.status, 0) << r.err;
            bytes = readFile(dir.file(output));
        }
        EXPECT_FALSE(runs[0].empty());
        EXPECT_TRUE(runs[0] == runs[1]) << "two runs differ";
    }
}

TEST_F(ClipCommand, DecodedClipGivesTheSameFramesAsRawInput) {
    // Lossless in, raw out: the command filters exactly the decoded frames.
    makeClip(dir.file("in.mkv"), "50x30", "5", {"-c:v", "ffv1", "-an"});
    const CommandResult decoded =
        runProgram({"ffmpeg", "-v", "error", "-i", dir.file("in.mkv"), "-f", "rawvideo", "-pix_fmt", "bgra",
                    dir.file("in.bgra")});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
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
    ASSERT_EQ(runTonquillCommand({"--boost", "300", dir.file("still.png"), dir.file("fixed.jpg")}).status, 0);
    EXPECT_EQ(probeValue(dir.file("fixed.jpg"), "v:0", "width"), "40");

    writeFile(dir.file("odd.bgra"), std::vector<uint8_t>(size_t{33} * 17 * 4 * 3, 60));
    const CommandResult r = runTonquillCommand({"--size", "33x17", "--frame-rate", "30000/1001",
                                                dir.file("odd.bgra"), dir.file("odd.mp4")});
    ASSERT_EQ(r.status, 0) << r.err;
    const StreamFacts facts = factsOf(dir.file("odd.mp4"));
    EXPECT_EQ(facts.width + "x" + facts.height, "33x17");
    EXPECT_EQ(facts.rate, "30000/1001");
    EXPECT_EQ(facts.frames, "3");
    EXPECT_EQ(facts.audioCodec, "");
}

TEST_F(ClipCommand, PreviewShowsBothHalvesOfTheMiddleFrame) {
    // Three different frames, each row a level of its own: the preview's
    // halves must be the middle one before and after the filter, the right
    // way up. (A frame this small has no plot in its corner.)
    std::vector<uint8_t> clip(frameBytes * 3);
    for (int f = 0; f < 3; ++f)
        for (int32_t y = 0; y < H; ++y)
            std::memset(clip.data() + frameBytes * f + size_t{W} * 4 * y, 40 + 30 * f + y, size_t{W} * 4);
    writeFile(dir.file("in.bgra"), clip);
    const CommandResult r = runTonquillCommand({"--size", sizeArg(), "--boost", "300", "--preview",
                                                dir.file("p.png"), dir.file("in.bgra"), dir.file("out.bgra")});
    ASSERT_EQ(r.status, 0) << r.err;
    const CommandResult picture = runProgram(
        {"ffmpeg", "-v", "error", "-i", dir.file("p.png"), "-f", "rawvideo", "-pix_fmt", "bgra", "pipe:1"});
    ASSERT_EQ(picture.status, 0);
    const int32_t pictureWidth = 2 * W + 2;
    ASSERT_EQ(picture.out.size(), size_t{4} * pictureWidth * H);
    const std::vector<uint8_t> out = readFile(dir.file("out.bgra"));
    ASSERT_EQ(out.size(), clip.size());
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t at = frameBytes + size_t{4} * (size_t(y) * W + x) + c;
                const auto shown = [&](int32_t left) {
                    return static_cast<uint8_t>(picture.out[size_t{4} * (size_t(y) * pictureWidth + left + x) + c]);
                };
                ASSERT_EQ(shown(0), clip[at]) << "before, pixel " << x << ", " << y;
                ASSERT_EQ(shown(W + 2), out[at]) << "after, pixel " << x << ", " << y;
            }
}

}  // namespace
