// Frames between files, which hold an image's rows top to bottom, and the
// bottom-up buffers the command keeps (its first row in memory the image's
// bottom row): every row lands in its place and goes back out in file order,
// over files and pipes, short reads and interrupted calls, and a stream that
// ends wrong is reported as it was before.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "cli/RawFrames.h"

namespace {

// Frames of a file, rows top to bottom: every pixel names its frame, row and
// column, and carries a fourth byte that is not 0 for the writer to clear.
std::vector<uint8_t> distinctFrames(const FrameGeometry& g, int frames) {
    std::vector<uint8_t> bytes;
    for (int f = 0; f < frames; ++f)
        for (int32_t y = 0; y < g.height; ++y)
            for (int32_t x = 0; x < g.width; ++x)
                bytes.insert(bytes.end(), {uint8_t(y), uint8_t((y >> 8) | (f << 4)), uint8_t(x * 3 + f),
                                           uint8_t(0x80 | ((x + y) & 0x7F))});
    return bytes;
}

std::vector<uint8_t> withFourthBytesCleared(std::vector<uint8_t> bytes) {
    for (size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 0;
    return bytes;
}

// The first `count` bytes of file frame `f` (top-down, from `file`) against
// a bottom-up `buffer`: image row y must sit at buffer row height - 1 - y.
void expectBottomUp(const std::vector<uint8_t>& file, int f, const FrameGeometry& g, const uint8_t* buffer,
                    size_t count) {
    const size_t rowBytes = g.rowBytes();
    const uint8_t* frame = file.data() + size_t(f) * size_t(g.bytes());
    for (int32_t y = 0; size_t(y) * rowBytes < count; ++y) {
        const size_t n = std::min(rowBytes, count - size_t(y) * rowBytes);
        ASSERT_EQ(std::memcmp(buffer + size_t(g.height - 1 - y) * rowBytes, frame + size_t(y) * rowBytes, n), 0)
            << "frame " << f << ", image row " << y << " of " << g.height;
    }
}

class Scratch {
public:
    Scratch() {
        char pattern[] = "/tmp/tonquill-frames-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~Scratch() { std::filesystem::remove_all(path_); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::vector<uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A pipe that a thread fills with `bytes` in small pieces, so that reads
// come back short and stop inside rows; the reader opens it by name.
class Feeder {
public:
    Feeder(const std::vector<uint8_t>& bytes, bool slowly) {
        signal(SIGPIPE, SIG_IGN);  // a reader that stops early must not end the tests
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        path_ = "/dev/fd/" + std::to_string(fds[0]);
        readEnd_ = fds[0];
        // Signals go to the reading thread, not to this one.
        sigset_t alarm, old;
        sigemptyset(&alarm);
        sigaddset(&alarm, SIGALRM);
        pthread_sigmask(SIG_BLOCK, &alarm, &old);
        thread_ = std::thread([bytes, slowly, fd = fds[1]] {
            const size_t piece = slowly ? 997 : 4093;
            for (size_t at = 0; at < bytes.size();) {
                const size_t n = std::min(piece, bytes.size() - at);
                const ssize_t put = write(fd, bytes.data() + at, n);
                if (put <= 0) break;
                at += size_t(put);
                usleep(slowly ? 200 : 20);
            }
            close(fd);
        });
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    ~Feeder() {
        if (readEnd_ >= 0) close(readEnd_);
        thread_.join();
    }
    const std::string& path() const { return path_; }
    // Once the reader holds its own descriptor of the pipe.
    void opened() {
        close(readEnd_);
        readEnd_ = -1;
    }

private:
    std::string path_;
    int readEnd_ = -1;
    std::thread thread_;
};

// An interval timer whose handler interrupts blocked calls (no SA_RESTART):
// a read that is not retried after EINTR fails under it.
std::atomic<int> alarms{0};

class Interruptions {
public:
    Interruptions() {
        struct sigaction action {};
        action.sa_handler = [](int) { alarms.fetch_add(1, std::memory_order_relaxed); };
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, &old_);
        const itimerval every{{0, 100}, {0, 100}};
        setitimer(ITIMER_REAL, &every, nullptr);
    }
    ~Interruptions() {
        const itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &old_, nullptr);
    }

private:
    struct sigaction old_ {};
};

enum class Source { file, pipe, interruptedPipe };

const char* nameOf(Source s) { return s == Source::file ? "file" : s == Source::pipe ? "pipe" : "interrupted pipe"; }

TEST(RawFrames, RowsLandBottomUpAndGoBackOutAsTheFileHeldThem) {
    const struct {
        FrameGeometry geometry;
        int frames;
        Source source;
    } cases[] = {
        {{7, 5}, 3, Source::file},
        {{7, 5}, 3, Source::pipe},
        {{2, 1}, 2, Source::pipe},
        // More rows than one vectored call takes: batches, and a short read
        // that stops between them or inside a row.
        {{1, 2100}, 2, Source::file},
        {{1, 1100}, 3, Source::pipe},
        {{1, 2100}, 2, Source::interruptedPipe},
        {{333, 1100}, 1, Source::interruptedPipe},
    };
    for (const auto& c : cases) {
        const FrameGeometry& g = c.geometry;
        SCOPED_TRACE(std::to_string(g.width) + "x" + std::to_string(g.height) + " from a " + nameOf(c.source));
        Scratch scratch;
        const std::vector<uint8_t> file = distinctFrames(g, c.frames);
        std::unique_ptr<Feeder> feeder;
        std::string inPath = scratch.file("in.bgra");
        if (c.source == Source::file) {
            writeAll(inPath, file);
        } else {
            feeder = std::make_unique<Feeder>(file, c.source == Source::interruptedPipe);
            inPath = feeder->path();
        }
        std::string error;
        int64_t count = 0;
        const std::unique_ptr<FrameReader> reader = openRawReader(inPath, g, count, error);
        ASSERT_TRUE(reader) << error;
        if (feeder) feeder->opened();
        EXPECT_EQ(count, c.source == Source::file ? c.frames : -1);
        const std::unique_ptr<FrameWriter> writer = openRawWriter(scratch.file("out.bgra"), g, error);
        ASSERT_TRUE(writer) << error;

        // Exactly one frame's bytes: a row put outside them is a fault under the sanitizers.
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[g.bytes()]);
        std::optional<Interruptions> interrupted;
        if (c.source == Source::interruptedPipe) interrupted.emplace();
        alarms = 0;
        int f = 0;
        for (;; ++f) {
            const FrameReader::Status status = reader->read(bottomUpRows(buffer.get(), g), error);
            ASSERT_NE(status, FrameReader::Status::failed) << error;
            if (status == FrameReader::Status::end) break;
            ASSERT_LT(f, c.frames);
            expectBottomUp(file, f, g, buffer.get(), g.bytes());
            ASSERT_TRUE(writer->write(bottomUpRows(static_cast<const uint8_t*>(buffer.get()), g), error)) << error;
        }
        if (interrupted) {
            EXPECT_GT(alarms.load(), 0);
        }
        interrupted.reset();
        EXPECT_EQ(f, c.frames);
        EXPECT_TRUE(reader->finish(error)) << error;
        ASSERT_TRUE(writer->finish(error)) << error;
        EXPECT_TRUE(readAll(scratch.file("out.bgra")) == withFourthBytesCleared(file));
    }
}

TEST(RawFrames, StreamsThatEndWrongAreReportedAsBefore) {
    // Frames whole and a part, from a pipe or from a file that changes after
    // the first frame is read. The bytes of a cut frame that did come are in
    // their rows.
    const struct {
        const char* name;
        FrameGeometry geometry;
        Source source;
        size_t bytes;                                     // of the whole frames written first
        std::function<void(const std::string&)> change;  // to the file, after the first frame
        int wholeFrames;                                  // read before the failure
        size_t partBytes;                                 // of the cut frame
        std::string message;                              // after the file's name
    } cases[] = {
        {"cut in the first row", {7, 5}, Source::pipe, 140 + 4, nullptr, 1, 4,
         " ends in a cut frame: 4 of 140 bytes"},
        {"cut past a batch of rows", {1, 2100}, Source::pipe, 8400 + 4122, nullptr, 1, 4122,
         " ends in a cut frame: 4122 of 8400 bytes"},
        {"empty", {7, 5}, Source::pipe, 0, nullptr, 0, 0, " holds no frames"},
        {"cut short while read", {1, 2100}, Source::file, 3 * 8400,
         [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 8400 + 4100), 0); }, 1, 4100,
         " was cut short while being read: it ended after 1 frames and a part of the 3 it held at the start"},
        {"grown while read", {7, 5}, Source::file, 2 * 140,
         [](const std::string& path) { std::ofstream(path, std::ios::app) << "x"; }, 2, 0,
         " grew while being read: it held 2 frames at the start"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FrameGeometry& g = c.geometry;
        Scratch scratch;
        std::vector<uint8_t> file = distinctFrames(g, int(c.bytes / g.bytes()) + 1);
        file.resize(c.bytes);
        std::unique_ptr<Feeder> feeder;
        std::string inPath = scratch.file("in.bgra");
        if (c.source == Source::file) {
            writeAll(inPath, file);
        } else {
            feeder = std::make_unique<Feeder>(file, false);
            inPath = feeder->path();
        }
        std::string error;
        int64_t count = 0;
        const std::unique_ptr<FrameReader> reader = openRawReader(inPath, g, count, error);
        ASSERT_TRUE(reader) << error;
        if (feeder) feeder->opened();
        std::vector<uint8_t> buffer(g.bytes());
        FrameReader::Status status = FrameReader::Status::frame;
        for (int f = 0; f <= c.wholeFrames; ++f) {
            if (f == 1 && c.change) c.change(inPath);
            status = reader->read(bottomUpRows(buffer.data(), g), error);
            if (f < c.wholeFrames) {
                ASSERT_EQ(status, FrameReader::Status::frame) << error;
            }
        }
        EXPECT_EQ(status, FrameReader::Status::failed);
        EXPECT_EQ(error, inPath + c.message);
        expectBottomUp(distinctFrames(g, c.wholeFrames + 1), c.wholeFrames, g, buffer.data(), c.partBytes);
    }
}

}  // namespace
