#include "cli/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
#define getProcessId ::_getpid
#define closeFile ::_close
#define openFile ::_open
#define unlinkFile ::_unlink
#else
#include <unistd.h>
#define getProcessId ::getpid
#define closeFile ::close
#define openFile ::open
#define unlinkFile ::unlink
#endif

namespace {

// The temporary files still pending, for removal by a signal handler.
constexpr int maxPending = 4;
std::atomic<const char*> pendingPaths[maxPending];

void track(const std::string& path) {
    for (auto& slot : pendingPaths) {
        const char* expected = nullptr;
        if (slot.compare_exchange_strong(expected, path.c_str())) return;
    }
}

void untrack(const std::string& path) {
    for (auto& slot : pendingPaths) {
        const char* expected = path.c_str();
        if (slot.compare_exchange_strong(expected, nullptr)) return;
    }
}

bool isSeparator(char c) {
#if defined(_WIN32)
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

}  // namespace

void removePendingOutputs() {
    for (auto& slot : pendingPaths) {
        const char* path = slot.exchange(nullptr);
        if (path) unlinkFile(path);
    }
}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::prepare(const std::string& path, std::string& error) {
    path_ = path;
    // Devices and process files are written in place: /dev/stdout may
    // stand for a regular file, but nothing can be created beside it.
    if (path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0) {
        direct_ = true;
        writePath_ = path;
        return true;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            error = "cannot write " + path + ": it is a folder";
            return false;
        }
        if (!S_ISREG(info.st_mode)) {
            // A pipe or device: written in place, never replaced.
            direct_ = true;
            writePath_ = path;
            return true;
        }
    }

    // The temporary file ends in the destination's own name, so that its
    // extension still tells the encoder the format.
    size_t slash = path.size();
    while (slash > 0 && !isSeparator(path[slash - 1])) --slash;
    const std::string folder = path.substr(0, slash);
    const std::string name = path.substr(slash);
    static int counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = folder + ".tonquill-" + std::to_string(getProcessId()) + "-" +
                                      std::to_string(++counter) + "-" + name;
        const int fd = openFile(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            closeFile(fd);
            writePath_ = candidate;
            pending_ = true;
            track(writePath_);
            return true;
        }
        if (errno != EEXIST) {
            error = "cannot write " + path + ": " +
                    (errno == ENOENT ? std::string("its folder does not exist") : std::strerror(errno));
            return false;
        }
    }
    error = "cannot create a temporary file beside " + path;
    return false;
}

bool OutputFile::commit(std::string& error) {
    if (!pending_) return true;
#if defined(_WIN32)
    const bool moved = MoveFileExA(writePath_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    const bool moved = std::rename(writePath_.c_str(), path_.c_str()) == 0;
#endif
    if (!moved) {
        error = "cannot move the finished output into place as " + path_ + ": " + std::strerror(errno);
        discard();
        return false;
    }
    untrack(writePath_);
    pending_ = false;
    return true;
}

void OutputFile::discard() {
    if (!pending_) return;
    untrack(writePath_);
    unlinkFile(writePath_.c_str());
    pending_ = false;
}
