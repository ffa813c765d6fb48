// Bad input end to end: each case gets one line on stderr naming the
// problem, a non-zero exit, no output and no temporary file left behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "CommandCases.h"
#include "CommandRunner.h"

namespace {

// Most cases build on rawRun, so a valid size, input and output are present and only the option
// under test is wrong. Each message is matched as a substring of the single error line.
TEST(CommandErrors, BadCommandLinesAndSettings) {
    const ErrorCase cases[] = {
        {"no arguments", [](ScratchFolder&) { return std::vector<std::string>{}; }, "expected INPUT and OUTPUT"},
        {"unknown option", [](ScratchFolder& d) { return rawRun(d, {"--bost", "3"}); }, "unknown option --bost"},
        {"other function", [](ScratchFolder& d) { return rawRun(d, {"--config", "Levels(1, 2, 3)"}); },
         "must be Config"},
        {"two arguments", [](ScratchFolder& d) { return rawRun(d, {"--config", "Config(1, 2)"}); },
         "3 integer arguments, got 2"},
        {"four arguments", [](ScratchFolder& d) { return rawRun(d, {"--config", "Config(1, 2, 3, 4)"}); },
         "3 integer arguments, got more"},
        {"not an integer", [](ScratchFolder& d) { return rawRun(d, {"--config", "Config(1, 2.5, 3)"}); },
         "expected ','"},
        {"a word", [](ScratchFolder& d) { return rawRun(d, {"--config", "Config(1, high, 3)"}); },
         "argument 2 of Config is not an integer"},
        {"trailing text", [](ScratchFolder& d) { return rawRun(d, {"--config", "Config(1, 2, 3) x"}); },
         "unexpected text after"},
        {"beyond 32 bits", [](ScratchFolder& d) { return rawRun(d, {"--config", "Config(1, 2, 4294967296)"}); },
         "outside the 32-bit range"},
        {"bad shorthand", [](ScratchFolder& d) { return rawRun(d, {"--boost", "lots"}); }, "--boost needs"},
    };
    for (const ErrorCase& c : cases) expectCleanFailure(c);
}

TEST(CommandErrors, RawGeometry) {
    const ErrorCase cases[] = {
        {"size missing",
         [](ScratchFolder& d) { return std::vector<std::string>{rawInput(d), d.file("out.bgra")}; },
         "needs --size"},
        {"size zero",
         [](ScratchFolder& d) { return std::vector<std::string>{"--size", "0x48", rawInput(d), d.file("out.bgra")}; },
         "width must be positive"},
        {"size negative",
         [](ScratchFolder& d) { return std::vector<std::string>{"--size", "64x-4", rawInput(d), d.file("out.bgra")}; },
         "height must be positive"},
        {"size absurd",
         [](ScratchFolder& d) {
             // 40000 is past the 32768 limit on either side, the limit that the message names.
             return std::vector<std::string>{"--size", "40000x40000", rawInput(d), d.file("out.bgra")};
         },
         "too large (at most 32768)"},
        {"size malformed",
         [](ScratchFolder& d) { return std::vector<std::string>{"--size", "64by48", rawInput(d), d.file("out.bgra")}; },
         "WIDTHxHEIGHT"},
        {"cut frame",
         [](ScratchFolder& d) {
             // Two frames of 64*48*4 = 12288 bytes make 24576 bytes; dropping 4 leaves 24572,
             // which is one pixel short of a whole number of frames.
             std::vector<uint8_t> clip = naturalClip(64, 48, 2);
             clip.resize(clip.size() - 4);
             writeFile(d.file("in.bgra"), clip);
             return std::vector<std::string>{"--size", "64x48", d.file("in.bgra"), d.file("out.bgra")};
         },
         "not a whole number of 64x48 frames"},
        {"empty raw file",
         [](ScratchFolder& d) {
             // Zero bytes divide evenly into frames, so an empty file needs its own message rather
             // than the cut-frame one.
             writeFile(d.file("in.bgra"), {});
             return std::vector<std::string>{"--size", "64x48", d.file("in.bgra"), d.file("out.bgra")};
         },
         "holds no frames"},
    };
    for (const ErrorCase& c : cases) expectCleanFailure(c);
}

#if !defined(__SANITIZE_ADDRESS__)
// AddressSanitizer reserves far more address space than this limit allows, so the test is left out
// of sanitized builds.
TEST(CommandErrors, FrameThatCannotBeAllocated) {
    // The largest frame accepted, in a sparse file of one frame, under an
    // address-space limit that two such frames cannot fit.
    ScratchFolder dir;
    const std::string input = dir.file("huge.bgra");
    { std::ofstream(input, std::ios::binary); }
    // off_t makes the product 64-bit: 32768*32768*4 is 4294967296 bytes (4 GiB), which would
    // overflow int.
    ASSERT_EQ(truncate(input.c_str(), off_t{32768} * 32768 * 4), 0);
    CommandEnvironment env;
    // 3 << 30 is 3 GiB, less than the 4 GiB that one frame of this size needs.
    env.addressSpaceLimit = uint64_t{3} << 30;
    const CommandResult r =
        runTonquillCommand({"--size", "32768x32768", input, dir.file("out.bgra")}, env);
    // Exactly 1, so a crash or a signal death (status -1) fails the test.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot allocate memory for 32768x32768 frames"), std::string::npos) << r.err;
    // Only the input remains: no output and no temporary file is left behind.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"huge.bgra"});
}
#endif

TEST(CommandErrors, FilesThatCannotBeReadOrWritten) {
    const ErrorCase cases[] = {
        {"missing input",
         [](ScratchFolder& d) { return std::vector<std::string>{d.file("none.mp4"), d.file("out.mp4")}; },
         "cannot read", "out.mp4"},
        {"missing raw input",
         [](ScratchFolder& d) {
             return std::vector<std::string>{"--size", "8x8", d.file("none.bgra"), d.file("out.bgra")};
         },
         "No such file"},
        {"folder as input",
         [](ScratchFolder& d) {
             // A folder named like a clip, so the extension alone does not give it away.
             mkdir(d.file("clip.mp4").c_str(), 0755);
             return std::vector<std::string>{d.file("clip.mp4"), d.file("out.mp4")};
         },
         "it is a folder"},
        {"input that is not a clip",
         [](ScratchFolder& d) {
             std::ofstream(d.file("bad.mp4")) << "this is not a clip\n";
             return std::vector<std::string>{d.file("bad.mp4"), d.file("out.mp4")};
         },
         "bad.mp4: Invalid data found when processing input"},
        {"output in a missing folder",
         [](ScratchFolder& d) {
             return std::vector<std::string>{"--size", "64x48", rawInput(d), d.file("nowhere/out.bgra")};
         },
         "its folder does not exist"},
        {"output is a folder",
         [](ScratchFolder& d) {
             mkdir(d.file("out.bgra").c_str(), 0755);
             return std::vector<std::string>{"--size", "64x48", rawInput(d), d.file("out.bgra")};
         },
         "it is a folder"},
        // Devices are written in place: here /dev/full, under names whose
        // extensions choose raw frames and a clip.
        {"raw output to a full device",
         [](ScratchFolder& d) {
             // Writes go through the link to /dev/full, and every write there fails with "No space
             // left on device". The folder snapshot records the link's target, so replacing the
             // link with a file would show.
             symlink("/dev/full", d.file("full.bgra").c_str());
             return std::vector<std::string>{"--size", "64x48", rawInput(d), d.file("full.bgra")};
         },
         "No space left"},
        {"raw frames to /dev/full",
         [](ScratchFolder& d) { return std::vector<std::string>{"--size", "64x48", rawInput(d), "/dev/full"}; },
         "cannot write /dev/full: No space left"},
        {"clip output to a full device",
         [](ScratchFolder& d) {
             symlink("/dev/full", d.file("full.mkv").c_str());
             return std::vector<std::string>{"--size", "64x48", rawInput(d, 30), d.file("full.mkv")};
         },
         "full.mkv: No space left on device"},
        {"one picture from many frames",
         [](ScratchFolder& d) {
             return std::vector<std::string>{"--size", "64x48", rawInput(d), d.file("out.png")};
         },
         "is a single picture"},
    };
    for (const ErrorCase& c : cases) expectCleanFailure(c);
    // After the cases, /dev/full must still be the character device, not something the command put
    // in its place.
    struct stat info {};
    ASSERT_EQ(stat("/dev/full", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

// The clip lambda places options first, then --size, the raw input and the output that + appends.
// It also writes "old" into earlier.mp4, so cases that name earlier.mp4 as output show through the
// snapshot whether the file was touched before the refusal.
TEST(CommandErrors, OutputsRefusedBeforeAnyWork) {
    // Refused at the plan: nothing read beyond the input's header, nothing
    // written, an earlier file of the output's name left as it was.
    const auto clip = [](ScratchFolder& d, std::vector<std::string> args) {
        writeFile(d.file("earlier.mp4"), {'o', 'l', 'd'});
        args.insert(args.end(), {"--size", "64x48", rawInput(d)});
        return args;
    };
    const ErrorCase cases[] = {
        {"audio-only output",
         [&](ScratchFolder& d) { return clip(d, {}) + std::vector<std::string>{d.file("out.mp3")}; }, "out.mp3"},
        {"wave output", [&](ScratchFolder& d) { return clip(d, {}) + std::vector<std::string>{d.file("out.wav")}; },
         "out.wav"},
        {"unknown extension",
         [&](ScratchFolder& d) { return clip(d, {}) + std::vector<std::string>{d.file("out.xyz")}; }, "--format"},
        {"unknown format",
         [&](ScratchFolder& d) {
             // The output has no extension, so --format alone chooses the container, and the name
             // it gives does not exist.
             return clip(d, {"--format", "nosuchformat"}) + std::vector<std::string>{d.file("out")};
         },
         "nosuchformat"},
        {"unknown encoder",
         [&](ScratchFolder& d) {
             return clip(d, {"--video-codec", "nosuchcodec"}) + std::vector<std::string>{d.file("earlier.mp4")};
         },
         "nosuchcodec"},
        {"audio encoder for video",
         [&](ScratchFolder& d) {
             return clip(d, {"--video-codec", "aac"}) + std::vector<std::string>{d.file("earlier.mp4")};
         },
         "aac"},
        {"unknown encoder option",
         [&](ScratchFolder& d) {
             return clip(d, {"--video-options", "crf=20:nosuchoption=1"}) +
                    std::vector<std::string>{d.file("earlier.mp4")};
         },
         "nosuchoption"},
        {"encoder option of the wrong kind",
         [&](ScratchFolder& d) {
             return clip(d, {"--video-options", "crf=high"}) + std::vector<std::string>{d.file("earlier.mp4")};
         },
         "crf"},
        {"preview that is not a picture",
         [&](ScratchFolder& d) {
             // The output is raw frames, which are valid, so only the preview's name is at fault.
             return clip(d, {"--preview", d.file("p.mp4")}) + std::vector<std::string>{d.file("out.bgra")};
         },
         "--preview needs an image file name"},
    };
    for (const ErrorCase& c : cases) {
        expectCleanFailure(c);
    }
}

// The first run needs no other program; ffmpeg is needed only to make the clip with alpha, so the
// skip comes after that run.
TEST(CommandErrors, NoteOnlyWhatIsNotKeptAndOnlyUnlessQuiet) {
    // Raw frames into a clip keep everything they have: no note. A picture
    // format without alpha from a clip with alpha gets one line, which
    // --quiet leaves out.
    ScratchFolder dir;
    const CommandResult plain = runTonquillCommand({"--size", "64x48", rawInput(dir), dir.file("out.mkv")});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err, "");
    if (findProgram("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
    // At 5 frames a second for 0.2 s this makes one 32x24 frame; rgba and the png codec in a mov
    // keep its alpha channel.
    const CommandResult made = runProgram({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                           "testsrc2=size=32x24:rate=5:duration=0.2,format=rgba", "-c:v", "png",
                                           dir.file("alpha.mov")});
    ASSERT_EQ(made.status, 0) << made.err;
    const CommandResult noted = runTonquillCommand({dir.file("alpha.mov"), dir.file("opaque.mp4")});
    EXPECT_EQ(noted.status, 0) << noted.err;
    EXPECT_EQ(noted.err.rfind("tonquill: note: ", 0), 0u) << noted.err;
    EXPECT_NE(noted.err.find("alpha"), std::string::npos) << noted.err;
    // The same input as the noted run, so an empty stderr here can only come from --quiet.
    const CommandResult quiet = runTonquillCommand({"--quiet", dir.file("alpha.mov"), dir.file("quiet.mp4")});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
}

// ---------------------------------------------------------------------------
// Clips in the command's own process

TEST(InProcess, ClipsNeedNoProgramOnThePath) {
    // No ffmpeg or ffprobe is started: the command runs with an empty PATH.
    ScratchFolder dir, empty;
    // An empty folder as PATH means the command can find no helper program to start.
    const CommandEnvironment noPrograms = CommandEnvironment::withPath(empty.path());
    const CommandResult toClip =
        runTonquillCommand({"--size", "64x48", rawInput(dir), dir.file("clip.mkv")}, noPrograms);
    ASSERT_EQ(toClip.status, 0) << toClip.err;
    const CommandResult fromClip =
        runTonquillCommand({"--boost", "300", dir.file("clip.mkv"), dir.file("again.mp4")}, noPrograms);
    EXPECT_EQ(fromClip.status, 0) << fromClip.err;
    const CommandResult toRaw = runTonquillCommand({dir.file("again.mp4"), dir.file("back.bgra")}, noPrograms);
    EXPECT_EQ(toRaw.status, 0) << toRaw.err;
    // The three frames of rawInput's default survive two encodes: 64*48*4*3 = 36864 bytes.
    EXPECT_EQ(readFile(dir.file("back.bgra")).size(), size_t{64} * 48 * 4 * 3);
}

TEST(InProcess, FailureWhileWritingLeavesNothingAndKeepsTheEarlierFile) {
    // The disk fills half way through: a file-size limit of half the
    // output (ulimit -f) makes every write beyond it fail, as a full disk
    // does; the signal the system sends with it does not end the command.
    for (const char* output : {"out.mkv", "out.mp4", "out.bgra"}) {
        SCOPED_TRACE(output);
        ScratchFolder dir;
        const std::string input = rawInput(dir, 30);
        // A full successful run gives the output's real size for each format.
        ASSERT_EQ(runTonquillCommand({"--size", "64x48", input, dir.file(output)}).status, 0);
        CommandEnvironment env;
        // Half the real size, so writing fails part way through. The default action of the signal
        // sent with the failure would end the process, and status 1 below (not -1) shows that the
        // command survived it.
        env.fileSizeLimit = readFile(dir.file(output)).size() / 2;
        // Replaced after measuring, so the failed run must leave this earlier content as it was.
        writeFile(dir.file(output), {'o', 'l', 'd'});
        const CommandResult r = runTonquillCommand({"--size", "64x48", input, dir.file(output)}, env);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_NE(r.err.find("cannot write " + dir.file(output) + ": File too large"), std::string::npos) << r.err;
        // Only the input and the output name remain: no temporary file is left behind.
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.bgra", output}));
        EXPECT_TRUE(readFile(dir.file(output)) == (std::vector<uint8_t>{'o', 'l', 'd'}));
    }
}

}  // namespace
