// Inputs that are damaged, or change while the command reads them: each run
// fails with one line naming the problem, leaves no output and no temporary
// file, and no ffmpeg behind; a file only unlinked is still read through.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string ignored, state;
    return static_cast<bool>(stat >> ignored >> ignored >> state) && state != "Z";
}

// Every process id logged in `file` has ended (allowing a moment for a kill
// to be delivered); returns how many there were.
int expectAllEnded(const std::string& file) {
    std::ifstream pids(file);
    int count = 0;
    for (pid_t pid; pids >> pid; ++count) {
        for (int i = 0; i < 50 && running(pid); ++i) usleep(20000);
        EXPECT_FALSE(running(pid)) << "ffmpeg " << pid << " still runs";
    }
    return count;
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
        realFfprobe = findProgram("ffprobe");
        if (realFfmpeg.empty() || realFfprobe.empty()) GTEST_SKIP() << "ffmpeg is not installed";
    }

    // An ffmpeg that logs its process id and, as the encoder, takes two
    // frames, says it is ready, and waits for "go" before it takes the
    // rest: the command then stands still a few frames into its input.
    std::string gatedFfmpeg(const ScratchFolder& bin) {
        std::ofstream script(bin.file("ffmpeg"));
        const char* tools = std::getenv("PATH");
        script << "#!/bin/bash\n"
               << "PATH='" << (tools ? tools : "/usr/bin:/bin") << "'\n"
               << "echo $$ >> " << bin.file("pids") << "\n"
               << "case \"$*\" in *pipe:0*) exec " << realFfmpeg << " \"$@\" < <("
               << "dd bs=" << frameBytes << " count=2 iflag=fullblock 2>/dev/null; touch " << bin.file("ready")
               << "; while [ ! -e " << bin.file("go") << " ]; do sleep 0.01; done; exec cat);;\n"
               << "esac\n"
               << "exec " << realFfmpeg << " \"$@\"\n";
        script.close();
        chmod(bin.file("ffmpeg").c_str(), 0755);
        symlink(realFfprobe.c_str(), bin.file("ffprobe").c_str());
        return bin.path();
    }

    // Runs the command on raw `input` into a clip, and calls `meanwhile`
    // while it stands at the gate.
    CommandResult runGated(const ScratchFolder& bin, const std::string& input, const std::string& output,
                           const std::function<void()>& meanwhile) {
        const std::string path = gatedFfmpeg(bin);
        const std::string errors = bin.file("stderr");
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("PATH", path.c_str(), 1);
            const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(err, 2);
            execl(TONQUILL_COMMAND, TONQUILL_COMMAND, "--size", "64x48", input.c_str(), output.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 1000 && !fileExists(bin.file("ready")); ++i) usleep(10000);
        EXPECT_TRUE(fileExists(bin.file("ready"))) << "the encoder never started";
        meanwhile();
        writeFile(bin.file("go"), {});
        int status = 0;
        waitpid(pid, &status, 0);
        CommandResult r;
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        const std::vector<uint8_t> text = readFile(errors);
        r.err.assign(text.begin(), text.end());
        return r;
    }

    std::string realFfmpeg, realFfprobe;
};

TEST_F(Faults, ClipCutInTheMiddleIsNotPassedOffAsWhole) {
    // Cut in half: Matroska ends early, and ffmpeg says so but exits with 0
    // after the frames it found; MP4 with its index first fails outright.
    const struct {
        const char* name;
        std::vector<std::string> codec;
        const char* message;
    } cases[] = {
        {"cut.mkv", {"-c:v", "ffv1"}, "ffmpeg reported an error decoding"},
        {"cut.mp4", {"-c:v", "libx264", "-movflags", "+faststart"}, "ffmpeg failed decoding"},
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
            expectOneLineError(r, c.message);
            EXPECT_EQ(folder.entries(), std::vector<std::string>{c.name});
        }
    }
}

TEST_F(Faults, RawInputThatChangesWhileBeingRead) {
    // 40 frames; the command stands about 8 frames in when the file changes.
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
        ScratchFolder folder, bin;  // bin: the gated ffmpeg and what it logs
        const std::string input = folder.file("in.bgra");
        writeFile(input, naturalClip(40));
        const CommandResult r = runGated(bin, input, folder.file("out.mkv"), [&] { c.change(input); });
        if (*c.message) {
            expectOneLineError(r, c.message);
            EXPECT_EQ(folder.entries(), std::vector<std::string>{"in.bgra"});
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.mkv"});
            const CommandResult count =
                runProgram({realFfprobe, "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                            "stream=nb_read_frames", "-of", "csv=p=0", folder.file("out.mkv")});
            EXPECT_EQ(count.out, "40\n") << count.err;
        }
        EXPECT_GE(expectAllEnded(bin.file("pids")), 2);
    }
}

}  // namespace
