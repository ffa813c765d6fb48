// Inputs that are damaged, or change while the command reads them: each run
// fails with one line naming the problem and leaves no output and no
// temporary file; a file only unlinked is still read through.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "CommandRunner.h"
#include "hostkit/SyntheticFrames.h"

namespace {

constexpr int32_t W = 64, H = 48;
constexpr size_t frameBytes = size_t{W} * H * 4;

std::vector<uint8_t> naturalClip(int frames) {
    std::vector<uint8_t> clip(frameBytes * frames);
    for (int f = 0; f < frames; ++f) fillNaturalFrame(clip.data() + frameBytes * f, W, H, W * 4, 5u + f);
    return clip;
}

void expectOneLineError(const CommandResult& r, const std::string& part) {
    EXPECT_EQ(r.status, 1);
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
    EXPECT_EQ(r.err.rfind("tonquill: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
}

class Faults : public ::testing::Test {
protected:
    void SetUp() override {
        realFfmpeg = findProgram("ffmpeg");
        if (realFfmpeg.empty()) GTEST_SKIP() << "ffmpeg is not installed (the tests make their clips with it)";
    }
    std::string realFfmpeg;
};

// The command on raw `input` into `output`, a pipe that is read as it is
// written: after two frames the reading stops, and the command stands a few
// frames into its input (as far as the pipe holds) while `meanwhile` runs.
// Returns the command's result, and in `bytesOut` all that it wrote.
CommandResult runPaused(const ScratchFolder& folder, const std::string& input, const std::string& output,
                        const std::function<void()>& meanwhile, int64_t& bytesOut) {
    EXPECT_EQ(mkfifo(output.c_str(), 0600), 0);
    const std::string errors = folder.file("stderr");
    const pid_t pid = fork();
    if (pid == 0) {
        const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err, 2);
        execl(TONQUILL_COMMAND, TONQUILL_COMMAND, "--size", "64x48", input.c_str(), output.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    const int fd = open(output.c_str(), O_RDONLY);
    std::vector<uint8_t> buffer(frameBytes * 2);
    bytesOut = 0;
    for (ssize_t n = 1; fd >= 0 && n > 0 && bytesOut < int64_t(buffer.size());) {
        n = read(fd, buffer.data(), buffer.size() - size_t(bytesOut));
        if (n > 0) bytesOut += n;
    }
    meanwhile();
    for (ssize_t n = 1; fd >= 0 && n > 0;) {
        n = read(fd, buffer.data(), buffer.size());
        if (n > 0) bytesOut += n;
    }
    if (fd >= 0) close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    CommandResult r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::vector<uint8_t> text = readFile(errors);
    r.err.assign(text.begin(), text.end());
    unlink(errors.c_str());
    return r;
}

TEST_F(Faults, ClipCutInTheMiddleIsNotPassedOffAsWhole) {
    // Cut in half: Matroska ends part of the way through a frame, MP4 with
    // its index first lacks the frames that the index lists.
    const struct {
        const char* name;
        std::vector<std::string> codec;
        const char* message;
    } cases[] = {
        {"cut.mkv", {"-c:v", "ffv1"}, "cannot decode "},
        {"cut.mp4", {"-c:v", "libx264", "-movflags", "+faststart"}, "cannot decode "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const std::string clip = folder.file(c.name);
        std::vector<std::string> make{realFfmpeg, "-v", "error", "-f", "lavfi", "-i",
                                      "testsrc2=size=64x48:rate=25:duration=4"};
        make.insert(make.end(), c.codec.begin(), c.codec.end());
        make.push_back(clip);
        const CommandResult made = runProgram(make);
        ASSERT_EQ(made.status, 0) << made.err;
        std::vector<uint8_t> bytes = readFile(clip);
        bytes.resize(bytes.size() / 2);
        writeFile(clip, bytes);
        for (const char* output : {"out.bgra", "out.mkv"}) {
            const CommandResult r = runTonquillCommand({clip, folder.file(output)});
            expectOneLineError(r, c.message + clip);
            EXPECT_EQ(folder.entries(), std::vector<std::string>{c.name});
        }
    }
}

TEST(RawFaults, RawInputThatChangesWhileBeingRead) {
    // 40 frames; the command stands at most 8 frames in when the file changes.
    const struct {
        const char* name;
        std::function<void(const std::string&)> change;
        const char* message;  // empty: the run succeeds
    } cases[] = {
        {"grows by a frame",
         [](const std::string& input) {
             std::ofstream(input, std::ios::binary | std::ios::app).write(
                 reinterpret_cast<const char*>(naturalClip(1).data()), frameBytes);
         },
         "in.bgra grew while being read: it held 40 frames at the start"},
        {"grows by a part of a frame",
         [](const std::string& input) { std::ofstream(input, std::ios::binary | std::ios::app) << "abc"; },
         "in.bgra grew while being read"},
        {"cut mid-frame",
         [](const std::string& input) { ASSERT_EQ(truncate(input.c_str(), off_t(frameBytes) * 20 + 100), 0); },
         "in.bgra was cut short while being read: it ended after 20 frames and a part of the 40"},
        {"cut at a frame",
         [](const std::string& input) { ASSERT_EQ(truncate(input.c_str(), off_t(frameBytes) * 30), 0); },
         "it ended after 30 frames of the 40"},
        {"emptied", [](const std::string& input) { ASSERT_EQ(truncate(input.c_str(), 0), 0); },
         "was cut short while being read"},
        // The open file stays readable to the end.
        {"unlinked", [](const std::string& input) { ASSERT_EQ(unlink(input.c_str()), 0); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const std::string input = folder.file("in.bgra");
        writeFile(input, naturalClip(40));
        int64_t bytesOut = 0;
        const CommandResult r = runPaused(folder, input, folder.file("out.bgra"), [&] { c.change(input); }, bytesOut);
        if (*c.message) {
            expectOneLineError(r, c.message);
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(bytesOut, int64_t{40} * int64_t{frameBytes});
        }
        // Nothing beside the pipe written to.
        const std::vector<std::string> left = folder.entries();
        EXPECT_EQ(std::count(left.begin(), left.end(), "out.bgra"), 1);
        EXPECT_LE(left.size(), 2u);
    }
}

}  // namespace
