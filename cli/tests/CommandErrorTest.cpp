// Bad input end to end: each case gets one line on stderr naming the
// problem, a non-zero exit, no output and no temporary file left behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "CommandRunner.h"
#include "hostkit/SyntheticFrames.h"

namespace {

// One bad run: `prepare` builds the inputs inside the test's own scratch folder and returns the
// full argument list, `message` must appear somewhere in the single stderr line, and `env` is
// handed unchanged to runTonquillCommand, so a default-constructed value runs the command with its
// usual environment.
struct ErrorCase {
    const char* name;
    std::function<std::vector<std::string>(ScratchFolder&)> prepare;  // returns the arguments
    const char* message;  // a part of the one-line error
    std::string output = "out.bgra";
    CommandEnvironment env = {};
};

// Frames are laid back to back, w*h*4 bytes each, and each frame gets its own seed (3, 4, 5, ...),
// so no two frames are alike. For example, 64x48 with 3 frames gives 12288 bytes per frame and
// 36864 in all. The size_t cast makes the product wide before it is multiplied.
std::vector<uint8_t> naturalClip(int32_t w, int32_t h, int frames) {
    std::vector<uint8_t> clip(size_t(w) * h * 4 * frames);
    for (int f = 0; f < frames; ++f) fillNaturalFrame(clip.data() + size_t(w) * h * 4 * f, w, h, w * 4, 3u + f);
    return clip;
}

// A raw clip of 64x48 frames in the scratch folder.
std::string rawInput(ScratchFolder& dir, int frames = 3) {
    // Each call writes in.bgra again, so a later call replaces the clip an earlier call wrote.
    writeFile(dir.file("in.bgra"), naturalClip(64, 48, frames));
    return dir.file("in.bgra");
}

// Options go first and the two paths go last. For example, rawRun(d, {"--bost", "3"}) gives --size
// 64x48 --bost 3 in.bgra out.bgra, so only the extra option can be at fault.
std::vector<std::string> rawRun(ScratchFolder& dir, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--size", "64x48"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {rawInput(dir), dir.file("out.bgra")});
    return args;
}

// Checks the whole failure contract for one case: a non-zero status, nothing on stdout, exactly
// one stderr line that starts with "tonquill: " and contains the case's message, and no new entry
// in the folder.
void expectCleanFailure(const ErrorCase& c) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    const std::vector<std::string> args = c.prepare(dir);
    // The snapshot is taken after `prepare` has run. The inputs, folders and symlinks a case sets
    // up therefore count as already present, and only what the command itself leaves behind shows
    // up as a difference.
    const std::vector<std::string> before = dir.entries();
    const CommandResult r = runTonquillCommand(args, c.env);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    // The first newline must also be the last character, so a second line makes find return an
    // earlier position. An empty stderr has already stopped the test on the line above.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
    // rfind with start position 0 can only match at the very beginning, so this checks that stderr
    // starts with the prefix.
    EXPECT_EQ(r.err.rfind("tonquill: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << "message: " << r.err;
    // Nothing new in the folder: no output, no temporary file.
    EXPECT_EQ(dir.entries(), before) << r.err;
}

// Every case except the first gives a valid 64x48 raw input and output, so the only fault is in
// the option or the --config text.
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

// Faults in --size or in a raw file's length that does not fit the size.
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
             // 40000 is above the 32768 limit that the message names.
             return std::vector<std::string>{"--size", "40000x40000", rawInput(d), d.file("out.bgra")};
         },
         "too large (at most 32768)"},
        {"size malformed",
         [](ScratchFolder& d) { return std::vector<std::string>{"--size", "64by48", rawInput(d), d.file("out.bgra")}; },
         "WIDTHxHEIGHT"},
        {"cut frame",
         [](ScratchFolder& d) {
             // Two whole frames (24576 bytes) less 4 bytes leaves 24572, which is not a multiple
             // of the 12288 bytes in one 64x48 frame.
             std::vector<uint8_t> clip = naturalClip(64, 48, 2);
             clip.resize(clip.size() - 4);
             writeFile(d.file("in.bgra"), clip);
             return std::vector<std::string>{"--size", "64x48", d.file("in.bgra"), d.file("out.bgra")};
         },
         "not a whole number of 64x48 frames"},
        {"empty raw file",
         [](ScratchFolder& d) {
             // Zero bytes is a whole number of frames, zero of them, so it gets its own message
             // rather than the cut-frame one.
             writeFile(d.file("in.bgra"), {});
             return std::vector<std::string>{"--size", "64x48", d.file("in.bgra"), d.file("out.bgra")};
         },
         "holds no frames"},
    };
    for (const ErrorCase& c : cases) expectCleanFailure(c);
}

#if !defined(__SANITIZE_ADDRESS__)
// Not built under AddressSanitizer, which reserves far more address space than the limit set here
// allows.
TEST(CommandErrors, FrameThatCannotBeAllocated) {
    // The largest frame accepted, in a sparse file of one frame, under an
    // address-space limit that two such frames cannot fit.
    ScratchFolder dir;
    const std::string input = dir.file("huge.bgra");
    { std::ofstream(input, std::ios::binary); }
    // The off_t operand keeps the product in 64 bits: 32768 * 32768 * 4 = 4294967296 bytes, 4 GiB,
    // which would overflow a 32-bit int. Extending an empty file with truncate leaves it sparse,
    // so no data is written to disk.
    ASSERT_EQ(truncate(input.c_str(), off_t{32768} * 32768 * 4), 0);
    CommandEnvironment env;
    // 3 << 30 gives a 3 GiB limit, which is less than the 4 GiB of a single frame.
    env.addressSpaceLimit = uint64_t{3} << 30;
    const CommandResult r =
        runTonquillCommand({"--size", "32768x32768", input, dir.file("out.bgra")}, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot allocate memory for 32768x32768 frames"), std::string::npos) << r.err;
    // Neither the output nor a temporary file is left beside the input.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"huge.bgra"});
}
#endif

// Paths that cannot be opened, read, decoded or written, each of which must still leave the folder
// as it was.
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
             // A folder whose name carries a clip's extension, so the fault is the kind of entry
             // rather than the name.
             mkdir(d.file("clip.mp4").c_str(), 0755);
             return std::vector<std::string>{d.file("clip.mp4"), d.file("out.mp4")};
         },
         "it is a folder"},
        {"input ffmpeg cannot decode",
         [](ScratchFolder& d) {
             // Plain text under an .mp4 name, so the extension chooses ffmpeg and decoding then
             // fails.
             std::ofstream(d.file("bad.mp4")) << "this is not a clip\n";
             return std::vector<std::string>{d.file("bad.mp4"), d.file("out.mp4")};
         },
         "ffmpeg cannot decode"},
        {"output in a missing folder",
         [](ScratchFolder& d) {
             // The folder "nowhere" is never created.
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
             // Writes to /dev/full fail with ENOSPC, "No space left on device", and the .bgra name
             // picks raw output.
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
             // 30 frames instead of the default 3 give the encoder more to write to the full
             // device.
             return std::vector<std::string>{"--size", "64x48", rawInput(d, 30), d.file("full.mkv")};
         },
         "ffmpeg failed encoding"},
        {"one picture from many frames",
         [](ScratchFolder& d) {
             // Three raw frames sent to a .png output, a format that holds only one picture.
             return std::vector<std::string>{"--size", "64x48", rawInput(d), d.file("out.png")};
         },
         "is a single picture"},
    };
    for (const ErrorCase& c : cases) expectCleanFailure(c);
    // Several cases wrote to /dev/full through symlinks or by name. It must still be a character
    // device afterwards, not a regular file left in its place by the command.
    struct stat info {};
    ASSERT_EQ(stat("/dev/full", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

// ---------------------------------------------------------------------------
// ffmpeg missing or failing

class FfmpegTrouble : public ::testing::Test {
protected:
    // Skips when either program is missing. Their full paths are kept because the fake ffmpeg
    // below calls the real one, and the ffprobe link points at the real one.
    void SetUp() override {
        realFfmpeg = findProgram("ffmpeg");
        realFfprobe = findProgram("ffprobe");
        if (realFfmpeg.empty() || realFfprobe.empty()) GTEST_SKIP() << "ffmpeg is not installed";
    }

    // A folder holding an ffmpeg that logs its process ids and, for the role
    // "decode" or "encode", fails in that role part of the way through;
    // ffprobe is the real one.
    std::string failingFfmpeg(ScratchFolder& dir, const std::string& role) {
        const std::string bin = dir.file("bin");
        mkdir(bin.c_str(), 0755);
        std::ofstream script(bin + "/ffmpeg");
        // Each call appends the shell's own process id. The exec below makes the real ffmpeg take
        // over that process, so the logged id belongs to the ffmpeg that runs.
        script << "#!/bin/sh\n"
               << "echo $$ >> " << dir.file("pids") << "\n";
        if (role == "decode") {
            // Arguments that mention pipe:1 (output to stdout) are taken as the decoding role. The
            // real ffmpeg runs, but only its first 30000 bytes get through head, and then the
            // script reports a failure and exits 1.
            script << "case \"$*\" in *pipe:1*) " << realFfmpeg
                   << " \"$@\" | head -c 30000; echo 'decoder broke' >&2; exit 1;; esac\n";
        } else if (role == "encode") {
            // Arguments that mention pipe:0 (input from stdin) are taken as the encoding role: the
            // script reads and discards 30000 bytes, then fails.
            script << "case \"$*\" in *pipe:0*) head -c 30000 >/dev/null; echo 'encoder broke' >&2; exit 1;; esac\n";
        }
        // Every other call, including the version check and every call for role "none", becomes
        // the real ffmpeg with the same arguments.
        script << "exec " << realFfmpeg << " \"$@\"\n";
        script.close();
        chmod((bin + "/ffmpeg").c_str(), 0755);
        // With only this folder searched for programs, ffprobe is still found, and it is the real
        // one.
        symlink(realFfprobe.c_str(), (bin + "/ffprobe").c_str());
        return bin;
    }

    std::string realFfmpeg, realFfprobe;
};

// The command runs with only an empty folder to search for programs, and each run must end with
// exactly the missing-ffmpeg line and exit 1.
TEST_F(FfmpegTrouble, MissingFfmpegIsNamed) {
    ScratchFolder dir;
    ScratchFolder empty;
    // Three bytes are not a clip. The expected message is still the missing-ffmpeg one, so that
    // check comes before any attempt to decode.
    writeFile(dir.file("in.mp4"), {1, 2, 3});
    for (const auto& args : {std::vector<std::string>{dir.file("in.mp4"), dir.file("out.mp4")},
                             std::vector<std::string>{"--size", "1x1", dir.file("x.bgra"), dir.file("out.mp4")}}) {
        // Four bytes make exactly one 1x1 BGRA frame, written again on each pass.
        writeFile(dir.file("x.bgra"), {1, 2, 3, 4});
        const CommandResult r = runTonquillCommand(args, CommandEnvironment{empty.path()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "tonquill: ffmpeg is not installed (not found on PATH); install it, e.g. apt-get install ffmpeg\n");
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.mp4", "x.bgra"}));
    }
}

TEST_F(FfmpegTrouble, FailureInTheMiddleOfAClipLeavesNothingAndNoChild) {
    for (const std::string role : {"decode", "encode"}) {
        SCOPED_TRACE(role);
        ScratchFolder dir;
        const std::string bin = failingFfmpeg(dir, role);
        // The real ffmpeg makes 2 s at 25 fps, 50 frames of 64x48, lossless with FFV1. That is
        // enough output for the 30000-byte cut-off to fall partway through.
        const CommandResult made =
            runProgram({realFfmpeg, "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=2",
                        "-c:v", "ffv1", dir.file("in.mkv")});
        ASSERT_EQ(made.status, 0) << made.err;
        // An earlier output of the same name stays as it was.
        writeFile(dir.file("out.mkv"), {'o', 'l', 'd'});
        // For decoding the output is raw frames, so the decoder's output pipe is the one that
        // fails. For encoding the output is out.mkv, which would replace the older file of that
        // name.
        const std::string output = dir.file(role == "decode" ? "out.bgra" : "out.mkv");
        const CommandResult r = runTonquillCommand({dir.file("in.mkv"), output}, CommandEnvironment{bin});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_NE(r.err.find(role == "decode" ? "ffmpeg failed decoding" : "ffmpeg failed encoding"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(role == "decode" ? "decoder broke" : "encoder broke"), std::string::npos) << r.err;
        // No out.bgra and no temporary file appear, and out.mkv still holds its three old bytes.
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"bin", "in.mkv", "out.mkv", "pids"}));
        EXPECT_TRUE(readFile(dir.file("out.mkv")) == (std::vector<uint8_t>{'o', 'l', 'd'}));
        // Every ffmpeg the command started is gone.
        std::ifstream pids(dir.file("pids"));
        int count = 0;
        // kill with signal 0 sends nothing and only reports whether the process exists, zombies
        // included, so it must fail for every logged id.
        for (pid_t pid; pids >> pid; ++count) EXPECT_NE(kill(pid, 0), 0) << "ffmpeg " << pid << " still runs";
        // At least two ffmpeg processes must have logged themselves: the version check and the one
        // that failed.
        EXPECT_GE(count, 2);
    }
}

TEST_F(FfmpegTrouble, InterruptedRunLeavesNoChildAndNoTemporaryFile) {
    // Raw frames from a pipe into a clip: the command waits for the second
    // frame, with its encoder running, when it is told to stop.
    ScratchFolder dir;
    const std::string bin = failingFfmpeg(dir, "none");
    const std::string fifo = dir.file("in.bgra");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The child becomes the command, with PATH set to the fake ffmpeg's folder and stdout and
    // stderr sent to /dev/null. 127 is its exit status if execl fails.
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("PATH", bin.c_str(), 1);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execl(TONQUILL_COMMAND, TONQUILL_COMMAND, "--size", "64x48", fifo.c_str(), dir.file("out.mkv").c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // Opening a FIFO for writing blocks until the command opens it for reading.
    const int feed = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(feed, 0);
    const std::vector<uint8_t> frame = naturalClip(64, 48, 1);
    // One whole frame is written and the FIFO stays open, so the command blocks waiting for the
    // second frame.
    ASSERT_EQ(write(feed, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    // The encoder has started once the second ffmpeg (after the version
    // check) has logged itself.
    const auto started = [&] {
        std::ifstream pids(dir.file("pids"));
        int lines = 0;
        for (std::string line; std::getline(pids, line);) ++lines;
        return lines;
    };
    // Polls every 20 ms for up to 500 rounds, 10 s, until two ffmpeg ids are logged, then waits
    // another 100 ms.
    for (int i = 0; i < 500 && started() < 2; ++i) usleep(20000);
    usleep(100000);
    // Four entries: bin, in.bgra, pids and the command's temporary output.
    EXPECT_EQ(dir.entries().size(), 4u) << "no temporary output appeared";
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    close(feed);
    // The command must catch SIGTERM and exit normally with 128 + 15 = 143, not die from the
    // signal, and it must first remove its temporary file.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"bin", "in.bgra", "pids"}));
    std::ifstream pids(dir.file("pids"));
    int count = 0;
    // The third field of /proc/PID/stat is the state letter. A zombie ("Z") counts as stopped, and
    // a missing file means the process is gone, which also fails the read.
    const auto running = [](pid_t child) {
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string ignored, state;
        return static_cast<bool>(stat >> ignored >> ignored >> state) && state != "Z";
    };
    for (pid_t child; pids >> child; ++count) {
        // Killed: gone, or a zombie waiting for whoever inherited it, once
        // the kill has been delivered.
        for (int i = 0; i < 50 && running(child); ++i) usleep(20000);
        EXPECT_FALSE(running(child)) << "ffmpeg " << child << " still runs";
    }
    EXPECT_GE(count, 2);
}

}  // namespace
