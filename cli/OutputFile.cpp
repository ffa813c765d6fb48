#include "cli/OutputFile.h"

#include <atomic>
#include <cstdio>

#include "cli/FilePaths.h"
#include "cli/PlatformFiles.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

// The hidden files still pending, for removal by a signal handler.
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

// Devices and process files are written in place: /dev/stdout may stand for
// a regular file, but nothing can be made beside it.
bool isSystemPath(const std::string& path) { return path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0; }

bool isWriteProtected(const platform::FileStatus& info) {
#if defined(_WIN32)
    return (info.st_mode & _S_IWRITE) == 0;
#else
    return (info.st_mode & 0222) == 0;
#endif
}

// A hidden name in the destination's folder, ending in its extension: short
// enough for any file system's limit whatever the length of the
// destination's own name.
std::string hiddenPath(const std::string& target) {
    static int counter = 0;
    const std::string name = fileNameOf(target);
    const size_t dot = name.find_last_of('.');
    const std::string extension = dot != std::string::npos && dot > 0 && name.size() - dot <= 16 ? name.substr(dot) : "";
    const std::string folder = folderOf(target);
    return (folder == "/" ? folder : folder + "/") + ".tonquill-" + std::to_string(platform::processId()) + "-" +
           std::to_string(++counter) + extension;
}

std::string cannotWrite(const std::string& path, int errorNumber) {
    return "cannot write " + path + ": " +
           (errorNumber == ENOENT ? std::string("its folder does not exist") : std::strerror(errorNumber));
}

#if defined(_WIN32)
std::string systemErrorText(DWORD code) {
    char text[512] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        text, sizeof text, nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? "system error " + std::to_string(code) : message;
}

// Replaces `target` by `from`; a read-only target (allowed by --force)
// loses the attribute first and the new file takes it.
bool moveIntoPlace(const std::string& from, const std::string& target, std::string& failure) {
    const DWORD attributes = GetFileAttributesA(target.c_str());
    const bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    if (readOnly) SetFileAttributesA(target.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (!MoveFileExA(from.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        failure = systemErrorText(GetLastError());
        if (readOnly) SetFileAttributesA(target.c_str(), attributes);
        return false;
    }
    if (readOnly) SetFileAttributesA(target.c_str(), GetFileAttributesA(target.c_str()) | FILE_ATTRIBUTE_READONLY);
    return true;
}
#else
bool moveIntoPlace(const std::string& from, const std::string& target, std::string& failure) {
    if (std::rename(from.c_str(), target.c_str()) == 0) return true;
    failure = std::strerror(errno);
    return false;
}
#endif

// Hidden names tried beside an output before giving up.
constexpr int hiddenNameAttempts = 100;

// A hidden name beside `target` for which `make(name)` succeeds, trying
// fresh names while the one tried is taken; empty, with `error` set (naming
// `shownPath`), when making fails otherwise or no name is free.
template <typename Make>
std::string freshHiddenName(const std::string& target, const std::string& shownPath, std::string& error, Make make) {
    for (int attempt = 0; attempt < hiddenNameAttempts; ++attempt) {
        const std::string candidate = hiddenPath(target);
        if (make(candidate)) return candidate;
        if (errno != EEXIST) {
            error = cannotWrite(shownPath, errno);
            return {};
        }
    }
    error = "cannot make a new file beside " + shownPath;
    return {};
}

}  // namespace

void removePendingOutputs() {
    for (auto& slot : pendingPaths) {
        const char* path = slot.exchange(nullptr);
        if (path) platform::unlinkFile(path);
    }
}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::check(const std::string& path, bool force, std::string& error) {
    if (isStandardStream(path) || isSystemPath(path)) return true;
    platform::FileStatus info{};
    // A new name: its folder is checked when the file is made.
    if (platform::statFile(followLinks(path).c_str(), &info) != 0) return true;
    if (S_ISDIR(info.st_mode)) {
        error = "cannot write " + path + ": it is a folder";
        return false;
    }
    if (S_ISREG(info.st_mode) && isWriteProtected(info) && !force) {
        error = path + " is write-protected; add --force to replace it";
        return false;
    }
    return true;
}

bool OutputFile::prepare(const std::string& path, bool force, std::string& error) {
    path_ = path;
    if (!check(path, force, error)) return false;
    target_ = followLinks(path);
    platform::FileStatus info{};
    const bool inPlace = isStandardStream(path) || isSystemPath(path);
    hadFile_ = !inPlace && platform::statFile(target_.c_str(), &info) == 0;
    if (inPlace || (hadFile_ && !S_ISREG(info.st_mode))) {
        direct_ = true;
        writePath_ = path;
        return true;
    }
    if (hadFile_) {
        oldMode_ = static_cast<unsigned>(info.st_mode) & 07777;
        oldOwner_ = info.st_uid;
        oldGroup_ = info.st_gid;
    }
#if defined(O_TMPFILE)
    fd_ = ::open(folderOf(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
        // Writers open it again through its descriptor's name.
        writePath_ = "/proc/self/fd/" + std::to_string(fd_);
        platform::FileStatus reopened{};
        if (platform::statFile(writePath_.c_str(), &reopened) == 0) {
            unnamed_ = true;
            return true;
        }
        platform::closeFile(fd_);
        fd_ = -1;
    } else if (errno == ENOENT || errno == EACCES || errno == EROFS || errno == ENOTDIR || errno == ENOSPC) {
        error = cannotWrite(path, errno);
        return false;
    }
#endif
    // A file system without unnamed files: a hidden one.
    return makeNamedFile(error);
}

bool OutputFile::makeNamedFile(std::string& error) {
    int fd = -1;
    const std::string name = freshHiddenName(target_, path_, error, [&](const std::string& candidate) {
        fd = platform::openFile(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        return fd >= 0;
    });
    if (name.empty()) return false;
    fd_ = fd;
    namedPath_ = writePath_ = name;
    track(namedPath_);
    return true;
}

bool OutputFile::nameUnnamedFile(std::string& error) {
#if defined(O_TMPFILE)
    const std::string name = freshHiddenName(target_, path_, error, [&](const std::string& candidate) {
        return ::linkat(AT_FDCWD, writePath_.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0;
    });
    if (name.empty()) return false;
    namedPath_ = name;
    track(namedPath_);
    return true;
#else
    error = "cannot make a new file beside " + path_;
    return false;
#endif
}

void OutputFile::adoptOldAttributes() {
#if !defined(_WIN32)
    if (!hadFile_ || fd_ < 0) return;
    // Owner and group where this process may give them (the group alone
    // where it may not give the owner), then the permission bits, which a
    // change of owner may have cleared.
    if (::fchown(fd_, static_cast<uid_t>(oldOwner_), static_cast<gid_t>(oldGroup_)) != 0)
        (void)::fchown(fd_, static_cast<uid_t>(-1), static_cast<gid_t>(oldGroup_));
    (void)::fchmod(fd_, static_cast<mode_t>(oldMode_));
#endif
}

bool OutputFile::commit(std::string& error) {
    if (direct_ || (fd_ < 0 && namedPath_.empty())) return true;
    adoptOldAttributes();
    if (unnamed_ && !nameUnnamedFile(error)) {
        discard();
        return false;
    }
    platform::closeFile(fd_);
    fd_ = -1;
    std::string failure;
    if (!moveIntoPlace(namedPath_, target_, failure)) {
        error = "cannot put the finished output in place as " + path_ + ": " + failure;
        discard();
        return false;
    }
    untrack(namedPath_);
    namedPath_.clear();
    unnamed_ = false;
    return true;
}

void OutputFile::discard() {
    if (fd_ >= 0) platform::closeFile(fd_);
    fd_ = -1;
    unnamed_ = false;
    if (namedPath_.empty()) return;
    untrack(namedPath_);
    platform::unlinkFile(namedPath_.c_str());
    namedPath_.clear();
}
