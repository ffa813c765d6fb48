#include "cli/RawFrames.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#define closeFile ::_close
#define openFile ::_open
#define binaryFlag O_BINARY
using FileStat = struct _stati64;
#define statFd ::_fstati64
#else
#include <unistd.h>
#define closeFile ::close
#define openFile ::open
#define binaryFlag 0
using FileStat = struct stat;
#define statFd ::fstat
#endif

namespace {

class RawReader : public FrameReader {
public:
    RawReader(int fd, std::string path, FrameGeometry geometry)
        : fd_(fd), path_(std::move(path)), geometry_(geometry) {}
    ~RawReader() override { closeFile(fd_); }

    Status read(uint8_t* frame, std::string& error) override {
        const size_t bytes = static_cast<size_t>(geometry_.bytes());
        int errorNumber = 0;
        const size_t got = readFully(fd_, frame, bytes, errorNumber);
        if (errorNumber != 0) {
            error = "cannot read " + path_ + ": " + std::strerror(errorNumber);
            return Status::failed;
        }
        if (got == 0) return frames_ == 0 ? empty(error) : Status::end;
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
    Status empty(std::string& error) {
        error = path_ + " holds no frames";
        return Status::failed;
    }

    int fd_;
    std::string path_;
    FrameGeometry geometry_;
    int64_t frames_ = 0;
};

class RawWriter : public FrameWriter {
public:
    RawWriter(int fd, std::string path, FrameGeometry geometry)
        : fd_(fd), path_(std::move(path)), geometry_(geometry) {}
    ~RawWriter() override {
        if (fd_ >= 0) closeFile(fd_);
    }

    bool write(const uint8_t* frame, std::string& error) override {
        // The unused byte leaves as 0 whatever the frame holds there.
        const size_t bytes = static_cast<size_t>(geometry_.bytes());
        const size_t rowBytes = static_cast<size_t>(geometry_.width) * 4;
        // Rows go out through a buffer of about a megabyte: no second frame in memory.
        const size_t rowsPerWrite = rowBytes >= (size_t{1} << 20) ? 1 : (size_t{1} << 20) / rowBytes;
        buffer_.resize(rowsPerWrite * rowBytes);
        for (size_t offset = 0; offset < bytes;) {
            const size_t n = bytes - offset < buffer_.size() ? bytes - offset : buffer_.size();
            std::memcpy(buffer_.data(), frame + offset, n);
            for (size_t i = 3; i < n; i += 4) buffer_[i] = 0;
            int errorNumber = 0;
            if (!writeFully(fd_, buffer_.data(), n, errorNumber)) {
                error = "cannot write " + path_ + ": " + std::strerror(errorNumber);
                return false;
            }
            offset += n;
        }
        return true;
    }

    bool finish(std::string& error) override {
        const int fd = fd_;
        fd_ = -1;
        if (closeFile(fd) != 0) {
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
    const int fd = openFile(path.c_str(), O_RDONLY | binaryFlag);
    if (fd < 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    FileStat info{};
    frameCount = -1;
    if (statFd(fd, &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            closeFile(fd);
            error = "cannot read " + path + ": it is a folder";
            return nullptr;
        }
        if (S_ISREG(info.st_mode)) {
            const uint64_t size = static_cast<uint64_t>(info.st_size);
            const uint64_t frame = geometry.bytes();
            if (size == 0 || size % frame != 0) {
                closeFile(fd);
                error = size == 0 ? path + " holds no frames"
                                  : path + " is " + std::to_string(size) +
                                        " bytes, not a whole number of " +
                                        std::to_string(geometry.width) + "x" +
                                        std::to_string(geometry.height) + " frames of " +
                                        std::to_string(frame) + " bytes (check --size)";
                return nullptr;
            }
            frameCount = static_cast<int64_t>(size / frame);
        }
    }
    return std::make_unique<RawReader>(fd, path, geometry);
}

std::unique_ptr<FrameWriter> openRawWriter(const std::string& path, const FrameGeometry& geometry,
                                           std::string& error) {
    const int fd = openFile(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | binaryFlag, 0666);
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<RawWriter>(fd, path, geometry);
}
