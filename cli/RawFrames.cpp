/*
 * Reads and writes raw frames of a fixed geometry, one whole frame per call. At open, a regular
 * input's size gives its frame count, and each read then checks that the file still matches it; a
 * pipe or device is read until it ends, and an empty stream or a partial last frame is refused.
 * The writer copies rows through a buffer of about a megabyte, zeroing byte 3 of each pixel, and
 * its finish reports a failing close. The standard stream is duplicated rather than used directly,
 * so closing the reader or writer leaves descriptors 0 and 1 open.
 */
#include "cli/RawFrames.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "cli/FilePaths.h"
#include "cli/PlatformFiles.h"

namespace {

class RawReader : public FrameReader {
public:
    // `frameCount` is what a regular file held when the run began, -1 for a pipe or device.
    RawReader(int fd, std::string path, FrameGeometry geometry, int64_t frameCount)
        : fd_(fd), path_(std::move(path)), geometry_(geometry), counted_(frameCount) {}
    ~RawReader() override { platform::closeFile(fd_); }

    Status read(FrameRows frame, std::string& error) override {
        // A file that changes while it is read, written to or cut by another
        // program, fails the run: its frames were counted at the start, and
        // the output would hold neither the file as it was nor as it is.
        if (counted_ >= 0 && frames_ == counted_) return endOfCountedFrames(error);
        const size_t bytes = static_cast<size_t>(geometry_.bytes());
        int errorNumber = 0;
        const size_t got = readRows(fd_, frame, geometry_, errorNumber);
        if (errorNumber != 0) {
            error = "cannot read " + path_ + ": " + std::strerror(errorNumber);
            return Status::failed;
        }
        // A counted file that runs out early was cut after it was opened, so any shortfall fails,
        // even one that ends cleanly on a frame boundary.
        if (counted_ >= 0 && got < bytes) {
            error = path_ + " was cut short while being read: it ended after " + std::to_string(frames_) +
                    (got ? " frames and a part" : " frames") + " of the " + std::to_string(counted_) +
                    " it held at the start";
            return Status::failed;
        }
        // Here the size is not known in advance: nothing at the first frame means an empty stream,
        // and nothing later means a normal end.
        if (got == 0) return frames_ == 0 ? empty(error) : Status::end;
        // A partial last frame on a pipe, such as 1000 bytes where a frame is 8294400.
        if (got < bytes) {
            error = path_ + " ends in a cut frame: " + std::to_string(got) + " of " +
                    std::to_string(bytes) + " bytes";
            return Status::failed;
        }
        ++frames_;
        return Status::frame;
    }
    bool finish(std::string&) override { return true; }

private:
    Status endOfCountedFrames(std::string& error) {
        uint8_t more = 0;
        int errorNumber = 0;
        // The input ends only when this extra read gets 0 bytes with no error; one byte means the
        // file grew, and a failed read is reported as such.
        if (readFully(fd_, &more, 1, errorNumber) == 0 && errorNumber == 0) return Status::end;
        error = errorNumber != 0 ? "cannot read " + path_ + ": " + std::strerror(errorNumber)
                                 : path_ + " grew while being read: it held " + std::to_string(counted_) +
                                       " frames at the start";
        return Status::failed;
    }

    Status empty(std::string& error) {
        error = path_ + " holds no frames";
        return Status::failed;
    }

    int fd_;
    std::string path_;
    FrameGeometry geometry_;
    int64_t counted_;
    int64_t frames_ = 0;
};

class RawWriter : public FrameWriter {
public:
    RawWriter(int fd, std::string path, FrameGeometry geometry)
        : fd_(fd), path_(std::move(path)), geometry_(geometry) {}
    ~RawWriter() override {
        if (fd_ >= 0) platform::closeFile(fd_);
    }

    bool write(ConstFrameRows frame, std::string& error) override {
        // The unused byte leaves as 0 whatever the frame holds there.
        const size_t rowBytes = geometry_.rowBytes();
        // Rows go out in image order through a buffer of about a megabyte:
        // no second frame in memory.
        const size_t rowsPerWrite = rowBytes >= (size_t{1} << 20) ? 1 : (size_t{1} << 20) / rowBytes;
        buffer_.resize(rowsPerWrite * rowBytes);
        for (int32_t y = 0; y < geometry_.height;) {
            size_t n = 0;
            for (; n < buffer_.size() && y < geometry_.height; n += rowBytes, ++y)
                std::memcpy(buffer_.data() + n, frame.row(y), rowBytes);
            // The byte is zeroed in the buffer, so the caller's frame is left untouched.
            for (size_t i = 3; i < n; i += 4) buffer_[i] = 0;
            int errorNumber = 0;
            if (!writeFully(fd_, buffer_.data(), n, errorNumber)) {
                error = "cannot write " + path_ + ": " + std::strerror(errorNumber);
                return false;
            }
        }
        return true;
    }

    bool finish(std::string& error) override {
        const int fd = fd_;
        // fd_ is cleared before the close, so the destructor never closes it a second time, even
        // when this close fails.
        fd_ = -1;
        if (platform::closeFile(fd) != 0) {
            error = "cannot write " + path_ + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }

private:
    int fd_;
    std::string path_;
    FrameGeometry geometry_;
    std::vector<uint8_t> buffer_;
};

}  // namespace

std::unique_ptr<FrameReader> openRawReader(const std::string& path, const FrameGeometry& geometry,
                                           int64_t& frameCount, std::string& error) {
    const std::string name = inputName(path);
    // Duplicating standard input means the reader's destructor closes only the copy.
    const int fd = path == standardStream ? platform::duplicate(0) : platform::openFile(path.c_str(), O_RDONLY);
    if (fd < 0) {
        error = "cannot read " + name + ": " + std::strerror(errno);
        return nullptr;
    }
    if (path == standardStream) platform::makeBinary(fd);
    platform::FileStatus info{};
    frameCount = -1;
    // If fstat fails, the count stays -1 and the input is read like a pipe.
    if (platform::statFd(fd, &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            platform::closeFile(fd);
            error = "cannot read " + name + ": it is a folder";
            return nullptr;
        }
        if (S_ISREG(info.st_mode)) {
            const uint64_t size = static_cast<uint64_t>(info.st_size);
            const uint64_t frame = geometry.bytes();
            // A 1920x1080 frame is 8294400 bytes, so a 16588800-byte file holds 2 frames, and one
            // byte more is refused.
            if (size == 0 || size % frame != 0) {
                platform::closeFile(fd);
                error = size == 0 ? name + " holds no frames"
                                  : name + " is " + std::to_string(size) +
                                        " bytes, not a whole number of " +
                                        std::to_string(geometry.width) + "x" +
                                        std::to_string(geometry.height) + " frames of " +
                                        std::to_string(frame) + " bytes (check --size)";
                return nullptr;
            }
            frameCount = static_cast<int64_t>(size / frame);
        }
    }
    return std::make_unique<RawReader>(fd, name, geometry, frameCount);
}

std::unique_ptr<FrameWriter> openRawWriter(const std::string& path, const FrameGeometry& geometry,
                                           std::string& error) {
    const std::string name = outputName(path);
    const int fd = path == standardStream ? platform::duplicate(1)
                                          : platform::openFile(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
        error = "cannot write " + name + ": " + std::strerror(errno);
        return nullptr;
    }
    // Only the standard stream is switched to binary here; a file opened by openFile already
    // carries openFlags.
    if (path == standardStream) platform::makeBinary(fd);
    return std::make_unique<RawWriter>(fd, name, geometry);
}
