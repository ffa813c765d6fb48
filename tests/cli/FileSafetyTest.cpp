// The command never loses or damages a file of the user's: it writes OUTPUT
// and the preview's picture and nothing else, replaces an existing OUTPUT
// as the user set it up (links, permissions, write protection), takes every
// name as a file, reads and writes the standard streams and named pipes,
// and leaves nothing behind when it is stopped or runs out of memory.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <thread>

#include "CommandCases.h"
#include "CommandRunner.h"

namespace {

constexpr size_t frameBytes = size_t{64} * 48 * 4;

std::vector<std::string> args(std::initializer_list<std::string> list) { return list; }

// The filter's output for rawInput(dir, frames) with --boost 250, made by
// a plain run into a new file.
std::vector<uint8_t> expectedOutput(ScratchFolder& dir, int frames = 3) {
    ScratchFolder other;
    const std::string input = rawInput(other, frames);
    const CommandResult r = runTonquillCommand({"--size", "64x48", "--boost", "250", input, other.file("o.bgra")});
    EXPECT_EQ(r.status, 0) << r.err;
    rawInput(dir, frames);
    return readFile(other.file("o.bgra"));
}

// A one-frame PNG of the raw input, named `name` in the folder.
std::string pictureInput(ScratchFolder& dir, const std::string& name) {
    const std::string input = rawInput(dir, 1);
    const CommandResult r = runTonquillCommand({"--size", "64x48", input, dir.file(name)});
    EXPECT_EQ(r.status, 0) << r.err;
    unlink(input.c_str());
    return dir.file(name);
}

// A short clip with sound, made by ffmpeg; empty when ffmpeg is missing.
std::string clipWithSound(ScratchFolder& dir, const std::string& name) {
    if (findProgram("ffmpeg").empty()) return {};
    const CommandResult made =
        runProgram({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=0.5", "-f",
                    "lavfi", "-i", "sine=duration=0.5", "-c:v", "ffv1", "-c:a", "flac", "-shortest", dir.file(name)});
    EXPECT_EQ(made.status, 0) << made.err;
    return dir.file(name);
}

// Frames in a raw file of 64x48 frames.
size_t rawFrames(const std::string& path) { return readFile(path).size() / frameBytes; }

TEST(FileSafety, OutputsThatWouldReplaceTheInputOrEachOtherAreRefused) {
    const ErrorCase cases[] = {
        {"preview is the input",
         [](ScratchFolder& d) {
             const std::string picture = pictureInput(d, "in.png");
             return args({"--boost", "300", "--preview", picture, picture, d.file("out.png")});
         },
         "is the input file"},
        {"preview is OUTPUT",
         [](ScratchFolder& d) {
             writeFile(d.file("out.png"), {'o', 'l', 'd'});
             return args({"--size", "64x48", "--preview", d.file("out.png"), rawInput(d, 1), d.file("out.png")});
         },
         "is also OUTPUT"},
        {"OUTPUT is the input", [](ScratchFolder& d) { return args({"--size", "64x48", rawInput(d), rawInput(d)}); },
         "is the input file"},
        {"OUTPUT is the input by another path",
         [](ScratchFolder& d) { return args({"--size", "64x48", rawInput(d), d.path() + "/./in.bgra"}); },
         "is the input file"},
        {"OUTPUT is a link to the input",
         [](ScratchFolder& d) {
             symlink("in.bgra", d.file("link.bgra").c_str());
             return args({"--size", "64x48", rawInput(d), d.file("link.bgra")});
         },
         "is the input file"},
        {"OUTPUT is a hard link of the input",
         [](ScratchFolder& d) {
             const std::string input = rawInput(d);
             link(input.c_str(), d.file("same.bgra").c_str());
             return args({"--size", "64x48", input, d.file("same.bgra")});
         },
         "is the input file"},
        {"preview is a link to the input",
         [](ScratchFolder& d) {
             const std::string picture = pictureInput(d, "in.png");
             symlink("in.png", d.file("view.png").c_str());
             return args({"--preview", d.file("view.png"), picture, d.file("out.png")});
         },
         "is the input file"},
        {"write-protected OUTPUT",
         [](ScratchFolder& d) {
             writeFile(d.file("out.bgra"), {'o', 'l', 'd'});
             chmod(d.file("out.bgra").c_str(), 0444);
             return rawRun(d);
         },
         "out.bgra is write-protected; add --force to replace it"},
        {"write-protected preview",
         [](ScratchFolder& d) {
             writeFile(d.file("view.png"), {'o', 'l', 'd'});
             chmod(d.file("view.png").c_str(), 0400);
             return args({"--size", "64x48", "--preview", d.file("view.png"), rawInput(d, 1), d.file("o.bgra")});
         },
         "view.png is write-protected"},
        {"unknown extension",
         [](ScratchFolder& d) { return args({"--size", "64x48", rawInput(d), d.file("out.xyz")}); },
         "out.xyz from its extension; name one with --format"},
        {"a newline in a name",
         [](ScratchFolder& d) { return args({"--size", "64x48", rawInput(d), d.file("two\nlines.xyz")}); },
         "two\\nlines.xyz"},
    };
    for (const ErrorCase& c : cases) expectCleanFailure(c);
}

TEST(FileSafety, ReplacingAnOutputKeepsWhatTheUserSetUp) {
    ScratchFolder dir;
    const std::vector<uint8_t> expected = expectedOutput(dir);
    const std::vector<uint8_t> old{'o', 'l', 'd'};
    const auto run = [&](const std::string& output, std::vector<std::string> extra = {}) {
        const CommandResult r =
            runTonquillCommand(args({"--size", "64x48", "--boost", "250"}) + extra + args({dir.file("in.bgra"), output}));
        EXPECT_EQ(r.status, 0) << r.err;
    };
    const auto modeOf = [](const std::string& path) {
        struct stat info {};
        lstat(path.c_str(), &info);
        return info.st_mode;
    };

    // A link: its target gets the frames, the link stays a link.
    mkdir(dir.file("elsewhere").c_str(), 0755);
    writeFile(dir.file("elsewhere/target.bgra"), old);
    symlink("elsewhere/target.bgra", dir.file("link.bgra").c_str());
    run(dir.file("link.bgra"));
    EXPECT_TRUE(S_ISLNK(modeOf(dir.file("link.bgra"))));
    EXPECT_TRUE(readFile(dir.file("elsewhere/target.bgra")) == expected);

    // Permission bits kept, write protection given up only to --force.
    for (const mode_t mode : {0600, 0640, 0755}) {
        writeFile(dir.file("kept.bgra"), old);
        chmod(dir.file("kept.bgra").c_str(), mode);
        run(dir.file("kept.bgra"));
        EXPECT_EQ(modeOf(dir.file("kept.bgra")) & 07777, mode);
        EXPECT_TRUE(readFile(dir.file("kept.bgra")) == expected);
    }
    writeFile(dir.file("protected.bgra"), old);
    chmod(dir.file("protected.bgra").c_str(), 0444);
    run(dir.file("protected.bgra"), {"--force"});
    EXPECT_EQ(modeOf(dir.file("protected.bgra")) & 07777, 0444u);
    EXPECT_TRUE(readFile(dir.file("protected.bgra")) == expected);

    // Owner and group, where this process may give them.
    if (geteuid() == 0) {
        writeFile(dir.file("owned.bgra"), old);
        ASSERT_EQ(chown(dir.file("owned.bgra").c_str(), 65534, 65534), 0);
        run(dir.file("owned.bgra"));
        struct stat info {};
        stat(dir.file("owned.bgra").c_str(), &info);
        EXPECT_EQ(info.st_uid, 65534u);
        EXPECT_EQ(info.st_gid, 65534u);
    }

    // A hard link: the name gets a new file, the other name keeps the old one.
    writeFile(dir.file("first.bgra"), old);
    link(dir.file("first.bgra").c_str(), dir.file("second.bgra").c_str());
    run(dir.file("first.bgra"));
    EXPECT_TRUE(readFile(dir.file("first.bgra")) == expected);
    EXPECT_TRUE(readFile(dir.file("second.bgra")) == old);

    // No hidden file left anywhere.
    for (const std::string& name : dir.entries()) EXPECT_NE(name.rfind(".tonquill", 0), 0u) << name;
}

TEST(FileSafety, AnyNameIsAFile) {
    // Each name as a clip written from raw frames and read back: never an
    // option, a protocol or a pattern.
    struct NameCase {
        std::string name;
        std::vector<std::string> format;  // for a name without a usable extension
    };
    const NameCase names[] = {
        {"-report", {"--format", "matroska"}},
        {"-lead.mkv", {}},
        {"cam:1.mkv", {}},
        {"http:x.mkv", {}},
        {"with blank.mkv", {}},
        {"quote's \"and\" more.mkv", {}},
        {"new\nline.mkv", {}},
        {"ünïcödé 漢字.mkv", {}},
        {"percent%d.mkv", {}},
        {std::string(241, 'n') + ".mkv", {}},  // 245 bytes: a new file beside it must still fit
    };
    for (const NameCase& c : names) {
        SCOPED_TRACE(c.name);
        ScratchFolder dir;
        const std::string clip = dir.file(c.name);
        const CommandResult written =
            runTonquillCommand(args({"--size", "64x48"}) + c.format + args({"--", rawInput(dir), clip}));
        ASSERT_EQ(written.status, 0) << written.err;
        const CommandResult read = runTonquillCommand({"--", clip, dir.file("back.bgra")});
        ASSERT_EQ(read.status, 0) << read.err;
        EXPECT_EQ(rawFrames(dir.file("back.bgra")), 3u);
        std::vector<std::string> expected{c.name, "back.bgra", "in.bgra"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(dir.entries(), expected);
    }
}

TEST(FileSafety, StandardStreams) {
    ScratchFolder dir;
    const std::vector<uint8_t> expected = expectedOutput(dir);
    CommandEnvironment fromInput;
    fromInput.standardInput = dir.file("in.bgra");

    // Raw frames in and out.
    const CommandResult raw = runTonquillCommand({"--size", "64x48", "--boost", "250", "-", "-"}, fromInput);
    ASSERT_EQ(raw.status, 0) << raw.err;
    EXPECT_TRUE(std::vector<uint8_t>(raw.out.begin(), raw.out.end()) == expected);

    // A container named with --format to standard output, and read back
    // from standard input.
    const CommandResult clip = runTonquillCommand({"--size", "64x48", "--format", "matroska", "-", "-"}, fromInput);
    ASSERT_EQ(clip.status, 0) << clip.err;
    writeFile(dir.file("streamed.mkv"), std::vector<uint8_t>(clip.out.begin(), clip.out.end()));
    CommandEnvironment fromClip;
    fromClip.standardInput = dir.file("streamed.mkv");
    const CommandResult back = runTonquillCommand({"-", dir.file("back.bgra")}, fromClip);
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(rawFrames(dir.file("back.bgra")), 3u);

    // /dev/stdin is a name like any other.
    const CommandResult named = runTonquillCommand({"/dev/stdin", dir.file("named.bgra")}, fromClip);
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(rawFrames(dir.file("named.bgra")), 3u);

    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"back.bgra", "in.bgra", "named.bgra", "streamed.mkv"}));
}

// Bytes through a named pipe, on a thread of their own.
class PipePeer {
public:
    // Feeds `bytes` into the pipe at `path` (made here).
    static PipePeer feeding(const std::string& path, std::vector<uint8_t> bytes) {
        mkfifo(path.c_str(), 0600);
        return PipePeer(std::thread([path, bytes] {
            const int fd = open(path.c_str(), O_WRONLY);
            for (size_t done = 0; fd >= 0 && done < bytes.size();) {
                const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
            if (fd >= 0) close(fd);
        }));
    }
    // Takes everything written into the pipe at `path` (made here).
    static PipePeer draining(const std::string& path, std::vector<uint8_t>& received) {
        mkfifo(path.c_str(), 0600);
        return PipePeer(std::thread([path, &received] {
            const int fd = open(path.c_str(), O_RDONLY);
            uint8_t buffer[65536];
            ssize_t n;
            while (fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0) received.insert(received.end(), buffer, buffer + n);
            if (fd >= 0) close(fd);
        }));
    }
    PipePeer(PipePeer&&) = default;
    ~PipePeer() {
        if (thread_.joinable()) thread_.join();
    }

private:
    explicit PipePeer(std::thread thread) : thread_(std::move(thread)) {}
    std::thread thread_;
};

TEST(FileSafety, NamedPipesWithAndWithoutSound) {
    ScratchFolder dir;
    const std::string sound = clipWithSound(dir, "sound.mkv");
    if (sound.empty()) GTEST_SKIP() << "ffmpeg is not installed (the test makes its clip with it)";
    rawInput(dir);
    const struct {
        const char* name;
        std::string input;
        std::vector<std::string> options;
        size_t frames;
    } cases[] = {
        {"raw frames", dir.file("in.bgra"), {"--size", "64x48"}, 3},
        {"a clip with sound", sound, {}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A pipe as OUTPUT: what arrives is the whole clip and nothing else.
        std::vector<uint8_t> received;
        {
            PipePeer reader = PipePeer::draining(dir.file("out.mkv"), received);
            const CommandResult r = runTonquillCommand(c.options + args({c.input, dir.file("out.mkv")}));
            ASSERT_EQ(r.status, 0) << r.err;
        }
        unlink(dir.file("out.mkv").c_str());
        writeFile(dir.file("received.mkv"), received);
        // The same clip through a pipe as INPUT, read once.
        {
            PipePeer writer = PipePeer::feeding(dir.file("pipe.mkv"), received);
            const CommandResult r = runTonquillCommand({dir.file("pipe.mkv"), dir.file("back.bgra")});
            ASSERT_EQ(r.status, 0) << r.err;
        }
        unlink(dir.file("pipe.mkv").c_str());
        EXPECT_EQ(rawFrames(dir.file("back.bgra")), c.frames);
        if (!findProgram("ffprobe").empty()) {
            const CommandResult probe = runProgram({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type",
                                                    "-of", "csv=p=0", dir.file("received.mkv")});
            EXPECT_EQ(probe.out, c.input == sound ? "video\naudio\n" : "video\n") << probe.err;
        }
    }
}

// The descriptors of process `pid` that lead into `folder`.
int openFilesIn(pid_t pid, const std::string& folder) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    int count = 0;
    if (DIR* d = opendir(fds.c_str())) {
        while (const dirent* e = readdir(d)) {
            char target[4096] = {};
            if (readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1) > 0 &&
                std::string(target).rfind(folder + "/", 0) == 0)
                ++count;
        }
        closedir(d);
    }
    return count;
}

TEST(FileSafety, StoppedRunLeavesNothingBehind) {
    // Raw frames from a pipe into a clip: the command waits for the second
    // frame, with its output open, when it is told to stop: by Ctrl-C, by
    // kill, by a closed terminal, by Ctrl-\, or killed outright.
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGKILL}) {
        SCOPED_TRACE(strsignal(signalNumber));
        ScratchFolder dir;
        const std::string fifo = dir.file("in.bgra");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        writeFile(dir.file("out.mkv"), {'o', 'l', 'd'});
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            execl(TONQUILL_COMMAND, TONQUILL_COMMAND, "--size", "64x48", fifo.c_str(), dir.file("out.mkv").c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        const int feed = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(feed, 0);
        const std::vector<uint8_t> frame = naturalClip(64, 48, 1);
        ASSERT_EQ(write(feed, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
        // The input and the new output are open once the clip has begun.
        for (int i = 0; i < 500 && openFilesIn(pid, dir.path()) < 2; ++i) usleep(10000);
        usleep(100000);
        EXPECT_GE(openFilesIn(pid, dir.path()), 2) << "the output was not opened";
        const std::string children = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
        std::string childList;
        std::getline(std::ifstream(children), childList);
        EXPECT_EQ(childList, "") << "the command started other processes";
        kill(pid, signalNumber);
        int status = 0;
        waitpid(pid, &status, 0);
        close(feed);
        if (signalNumber == SIGKILL)
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        else
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + signalNumber) << status;
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.bgra", "out.mkv"}));
        EXPECT_TRUE(readFile(dir.file("out.mkv")) == (std::vector<uint8_t>{'o', 'l', 'd'}));
    }
}

#if !defined(__SANITIZE_ADDRESS__)
TEST(FileSafety, OutOfMemoryIsOneLineAndLeavesNothing) {
    // A sparse 16384x16384 raw frame with a preview, under address-space
    // limits that fail at the frames and later, at the preview's picture.
    for (const uint64_t limitMiB : {3072, 5632}) {
        SCOPED_TRACE(limitMiB);
        ScratchFolder dir;
        const std::string input = dir.file("huge.bgra");
        { std::ofstream(input, std::ios::binary); }
        ASSERT_EQ(truncate(input.c_str(), off_t{16384} * 16384 * 4), 0);
        CommandEnvironment env;
        env.addressSpaceLimit = limitMiB << 20;
        const CommandResult r = runTonquillCommand(
            {"--size", "16384x16384", "--preview", dir.file("view.png"), input, dir.file("out.bgra")}, env);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_NE(r.err.find("memory"), std::string::npos) << r.err;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"huge.bgra"});
    }
}
#endif

}  // namespace
