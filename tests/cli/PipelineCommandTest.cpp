// The built command with its stages in turn (--threads 1) and side by side:
// the same bytes for raw frames, through pipes, for a clip with sound and
// its preview, and for an image; the same one-line failure naming the same
// frame, with nothing written; and an interrupt that ends a run whose
// writer is blocked. The test command also runs these under
// ThreadSanitizer, with the command built with it.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CommandCases.h"
#include "CommandRunner.h"

namespace {

const std::vector<std::string> threadCounts = {"2", "3", "8"};

bool makeWithFfmpeg(const std::vector<std::string>& args) {
    const CommandResult made = runProgram(std::vector<std::string>{"ffmpeg", "-v", "error", "-y"} + args);
    EXPECT_EQ(made.status, 0) << made.err;
    return made.status == 0;
}

struct SameBytesCase {
    const char* name;
    bool needsFfmpeg;
    // Makes the input in the folder; returns the arguments before OUTPUT.
    std::vector<std::string> (*prepare)(ScratchFolder& dir);
    const char* output;     // a file in the folder, or "-" for standard output
    bool preview;           // also --preview view.png
    bool standardInput;     // INPUT "-" from in.bgra
};

std::vector<std::string> rawFile(ScratchFolder& dir) {
    writeFile(dir.file("in.bgra"), naturalClip(96, 64, 24));
    return {"--size", "96x64", dir.file("in.bgra")};
}
std::vector<std::string> rawPipe(ScratchFolder& dir) {
    writeFile(dir.file("in.bgra"), naturalClip(96, 64, 24));
    return {"--size", "96x64", "-"};
}
std::vector<std::string> clipWithSound(ScratchFolder& dir) {
    makeWithFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=128x96:rate=25:duration=2", "-f", "lavfi", "-i",
                    "sine=frequency=300:duration=2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                    "-shortest", dir.file("in.mkv")});
    return {dir.file("in.mkv")};
}
std::vector<std::string> picture(ScratchFolder& dir) {
    makeWithFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=120x80", "-frames:v", "1", dir.file("in.png")});
    return {dir.file("in.png")};
}

TEST(ThreadsCommand, EveryThreadCountWritesTheSameBytes) {
    const SameBytesCase cases[] = {
        {"raw frames", false, rawFile, "out.bgra", false, false},
        {"raw frames through pipes", false, rawPipe, "-", false, true},
        {"a clip with sound, and its preview", true, clipWithSound, "out.mkv", true, false},
        {"a clip with sound into raw frames", true, clipWithSound, "out.bgra", false, false},
        {"an image", true, picture, "out.png", false, false},
    };
    const bool haveFfmpeg = !findProgram("ffmpeg").empty();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsFfmpeg && !haveFfmpeg) continue;  // the clips are made with ffmpeg
        ScratchFolder dir;
        std::vector<std::string> args = c.prepare(dir);
        CommandEnvironment env;
        if (c.standardInput) env.standardInput = dir.file("in.bgra");
        const auto runWith = [&](const std::string& threads, std::vector<uint8_t>& preview) {
            const std::string output = c.output == std::string("-") ? "-" : dir.file(threads + c.output);
            std::vector<std::string> run = std::vector<std::string>{"--quiet", "--threads", threads} + args;
            if (c.preview) run = run + std::vector<std::string>{"--preview", dir.file(threads + "view.png")};
            const CommandResult r = runTonquillCommand(run + std::vector<std::string>{output}, env);
            EXPECT_EQ(r.status, 0) << r.err;
            if (c.preview) preview = readFile(dir.file(threads + "view.png"));
            return output == "-" ? std::vector<uint8_t>(r.out.begin(), r.out.end()) : readFile(output);
        };
        std::vector<uint8_t> inTurnPreview;
        const std::vector<uint8_t> inTurn = runWith("1", inTurnPreview);
        ASSERT_FALSE(inTurn.empty());
        for (const std::string& threads : threadCounts) {
            std::vector<uint8_t> preview;
            EXPECT_TRUE(runWith(threads, preview) == inTurn) << "--threads " << threads;
            EXPECT_TRUE(preview == inTurnPreview) << "--threads " << threads;
        }
    }
}

std::string cutClip(ScratchFolder& dir) {
    if (!makeWithFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "30", "-pix_fmt",
                         "yuv420p", dir.file("whole.y4m")}))
        return {};
    std::vector<uint8_t> bytes = readFile(dir.file("whole.y4m"));
    bytes.resize(bytes.size() * 6 / 10 + 100);
    writeFile(dir.file("in.y4m"), bytes);
    unlink(dir.file("whole.y4m").c_str());
    return dir.file("in.y4m");
}
std::string rawFrames(ScratchFolder& dir) {
    writeFile(dir.file("in.bgra"), naturalClip(64, 48, 30));
    return dir.file("in.bgra");
}

// A failure of the source, of the filter's stage or of the writer: the
// same line, naming the same frame or file, whatever the threads, and no
// output.
TEST(ThreadsCommand, AFailureInAnyStageIsTheSameWhateverTheThreads) {
    const uint64_t frameBytes = 64 * 48 * 4;
    const struct {
        const char* name;
        std::string (*prepare)(ScratchFolder& dir);  // the input, or empty where it cannot be made
        std::vector<std::string> options;
        const char* output;
        uint64_t fileSizeLimit;
        const char* message;
    } cases[] = {
        {"the source cut inside a frame", cutClip, {}, "out.bgra", 0, "frame"},
        {"the output's file grown past its limit", rawFrames, {"--size", "64x48"}, "out.bgra", 10 * frameBytes,
         "out.bgra"},
        {"several frames into a picture", cutClip, {}, "out.png", 0, "single picture"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder dir;
        const std::string input = c.prepare(dir);
        if (input.empty()) continue;  // ffmpeg makes the clip
        const std::vector<std::string> inputFiles = dir.entries();
        CommandEnvironment env;
        env.fileSizeLimit = c.fileSizeLimit;
        std::string inTurn;
        for (const std::string threads : {"1", "2", "3"}) {
            const std::vector<std::string> run = std::vector<std::string>{"--quiet", "--threads", threads} +
                                                 c.options + std::vector<std::string>{input, dir.file(c.output)};
            const CommandResult r = runTonquillCommand(run, env);
            EXPECT_NE(r.status, 0) << "--threads " << threads;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
            if (threads == "1") inTurn = r.err;
            EXPECT_EQ(r.err, inTurn) << "--threads " << threads;
            EXPECT_EQ(dir.entries(), inputFiles);
        }
    }
}

// Standard output a pipe that nobody reads: the writer blocks with the
// queues full, and Ctrl-C still ends the run at once, leaving nothing.
TEST(ThreadsCommand, AnInterruptEndsARunWhoseWriterIsBlocked) {
    ScratchFolder dir;
    writeFile(dir.file("in.bgra"), naturalClip(256, 192, 60));
    int unread[2];
    ASSERT_EQ(pipe(unread), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(unread[1], 1);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 2);
        execl(TONQUILL_COMMAND, TONQUILL_COMMAND, "--threads", "3", "--size", "256x192", "--preview",
              dir.file("view.png").c_str(), dir.file("in.bgra").c_str(), "-", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(unread[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the run ended though its output was never read";
    kill(pid, SIGINT);
    const auto start = std::chrono::steady_clock::now();
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the run did not end on SIGINT";
    }
    close(unread[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGINT) << status;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.bgra"});
}

}  // namespace
