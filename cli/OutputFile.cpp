#include "cli/OutputFile.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "cli/FileAttributes.h"
#include "cli/FilePaths.h"
#include "cli/InterruptingSignals.h"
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

bool makeHardLink(const std::string& existing, const std::string& name) {
#if defined(_WIN32)
    if (CreateHardLinkA(name.c_str(), existing.c_str(), nullptr)) return true;
    errno = GetLastError() == ERROR_ALREADY_EXISTS ? EEXIST : EACCES;
    return false;
#else
    return ::link(existing.c_str(), name.c_str()) == 0;
#endif
}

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

namespace {

#if !defined(_WIN32)
// Why a name that cannot be examined is no place to write, where it is a
// symbolic link: to nothing, or round in a loop. Empty for any other name.
std::string brokenLink(const std::string& path, int statError) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return {};
    if (statError == ELOOP) return "cannot write " + path + ": its symbolic links lead round in a loop";
    return "cannot write " + path + ": it is a symbolic link to " + followLinks(path) + ", which does not exist";
}
#endif

// A name for a new file: one that its file system and the system can hold.
bool checkNewName(const std::string& path, std::string& error) {
    const std::string target = followLinks(path);
    const long longest = longestName(folderOf(target));
    const size_t length = fileNameOf(target).size();
    if (longest > 0 && length > static_cast<size_t>(longest)) {
        error = "cannot write " + path + ": its name is " + std::to_string(length) + " bytes long, more than the " +
                std::to_string(longest) + " its file system holds";
        return false;
    }
    return true;
}

#if defined(_WIN32)
// Windows opens paths of up to MAX_PATH characters, whole.
bool checkPathLength(const std::string& path, std::string& error) {
    // In UTF-16 units, as Windows counts (the narrow calls stop at the
    // limit, so the wide one measures).
    std::vector<wchar_t> wide(32768), full(32768);
    const int converted = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
    const DWORD made = converted > 0 ? GetFullPathNameW(wide.data(), static_cast<DWORD>(full.size()), full.data(), nullptr) : 0;
    const size_t length = made > 0 && made < full.size() ? made : path.size();
    if (length > static_cast<size_t>(longestPath())) {
        error = "cannot write " + path + ": its full path is " + std::to_string(length) + " characters long, more than the " +
                std::to_string(longestPath()) + " Windows opens";
        return false;
    }
    return true;
}
#endif

// An existing destination: a regular file may be replaced unless it is
// write-protected (without `force`), immutable or append-only; anything
// else but a folder is written in place.
bool checkExisting(const std::string& path, const platform::FileStatus& info, bool force, std::string& error) {
    if (S_ISDIR(info.st_mode)) {
        error = "cannot write " + path + ": it is a folder";
        return false;
    }
    if (!S_ISREG(info.st_mode)) return true;
    if (isWriteProtected(info) && !force) {
        error = path + " is write-protected; add --force to replace it";
        return false;
    }
    if (isUnchangeable(path)) {
        error = "cannot replace " + path + ": it is immutable or append-only";
        return false;
    }
    return true;
}

}  // namespace

bool OutputFile::check(const std::string& path, bool force, std::string& error) {
    if (isStandardStream(path)) return true;
#if defined(_WIN32)
    if (!checkPathLength(path, error)) return false;
#endif
    platform::FileStatus info{};
    if (platform::statFile(path.c_str(), &info) == 0) return checkExisting(path, info, force, error);
    const int statError = errno;
#if !defined(_WIN32)
    error = brokenLink(path, statError);
    if (!error.empty()) return false;
#endif
    // A new name: its folder is checked when the file is made.
    if (statError == ENOENT || statError == ENAMETOOLONG) return checkNewName(path, error);
    error = cannotWrite(path, statError);
    return false;
}

namespace {

// Whether what `path` names is written in place rather than replaced: the
// standard output, devices, pipes, sockets; and a regular file that its
// name reaches only through the system's own links (a descriptor's file no
// longer in any folder), which no new file could take the place of.
bool writtenInPlace(const std::string& path, const std::string& target, const platform::FileStatus* existing) {
    if (isStandardStream(path)) return true;
    if (!existing) return false;
    if (!S_ISREG(existing->st_mode)) return true;
    platform::FileStatus info{};
    return platform::statFile(target.c_str(), &info) != 0 || info.st_dev != existing->st_dev ||
           info.st_ino != existing->st_ino;
}

}  // namespace

bool OutputFile::prepare(const std::string& path, bool force, std::string& error) {
    path_ = path;
    if (!check(path, force, error)) return false;
    platform::FileStatus info{};
    hadFile_ = !isStandardStream(path) && platform::statFile(path.c_str(), &info) == 0;
    target_ = isStandardStream(path) ? path : followLinks(path);
    if (writtenInPlace(path, target_, hadFile_ ? &info : nullptr)) {
        direct_ = true;
        hadFile_ = false;
        writePath_ = path;
        return true;
    }
    if (hadFile_) {
        oldMode_ = static_cast<unsigned>(info.st_mode) & 07777;
        oldOwner_ = info.st_uid;
        oldGroup_ = info.st_gid;
    }
    bool unsupported = false;
    if (makeUnnamedFile(unsupported, error)) return true;
    // A file system without unnamed files: a hidden one.
    return unsupported && makeNamedFile(error);
}

bool OutputFile::makeUnnamedFile(bool& unsupported, std::string& error) {
    unsupported = true;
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
        return false;
    }
    for (const int reason : {ENOENT, EACCES, EROFS, ENOTDIR, ENOSPC, EPERM, EDQUOT})
        if (errno == reason) {
            unsupported = false;
            error = cannotWrite(path_, errno);
        }
#else
    (void)error;
#endif
    return false;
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

void OutputFile::adoptOldAttributes(std::vector<std::string>& notes) {
#if !defined(_WIN32)
    if (!hadFile_ || fd_ < 0) return;
    // Owner and group where this process may give them (the group alone
    // where it may not give the owner), then the permission bits, which a
    // change of owner may have cleared, then the extended attributes (the
    // access control list among them, which holds the group's bits).
    if (::fchown(fd_, static_cast<uid_t>(oldOwner_), static_cast<gid_t>(oldGroup_)) != 0)
        (void)::fchown(fd_, static_cast<uid_t>(-1), static_cast<gid_t>(oldGroup_));
    (void)::fchmod(fd_, static_cast<mode_t>(oldMode_));
    std::vector<std::string> lost;
    copyExtendedAttributes(target_, fd_, lost);
    for (const std::string& what : lost)
        notes.push_back("the new " + path_ + " could not keep the replaced file's " + what);
#else
    (void)notes;
#endif
}

bool OutputFile::seal(std::vector<std::string>& notes, std::string& error) {
    if (direct_ || (fd_ < 0 && namedPath_.empty())) return true;
    adoptOldAttributes(notes);
    if (unnamed_ && !nameUnnamedFile(error)) return false;
    if (fd_ >= 0) platform::closeFile(fd_);
    fd_ = -1;
    unnamed_ = false;
    return true;
}

bool OutputFile::replace(bool keepOld, std::string& error) {
    if (namedPath_.empty()) return true;
    if (keepOld && hadFile_) {
        // A second name for the old file, for `restore`; where none can be
        // made, the replacement goes on without one.
        std::string ignored;
        oldPath_ = freshHiddenName(target_, path_, ignored, [&](const std::string& candidate) {
            return makeHardLink(target_, candidate);
        });
    }
    std::string failure;
    if (!moveIntoPlace(namedPath_, target_, failure)) {
        error = "cannot put the finished output in place as " + path_ + ": " + failure;
        release();
        return false;
    }
    untrack(namedPath_);
    namedPath_.clear();
    replaced_ = true;
    return true;
}

void OutputFile::restore() {
    if (!replaced_) return;
    std::string ignored;
    if (!oldPath_.empty() && moveIntoPlace(oldPath_, target_, ignored)) oldPath_.clear();
    else if (!hadFile_) platform::unlinkFile(target_.c_str());
    replaced_ = false;
    release();
}

void OutputFile::release() {
    if (!oldPath_.empty()) platform::unlinkFile(oldPath_.c_str());
    oldPath_.clear();
}

namespace {

// Interrupting signals held back while outputs are put in place, so that a
// handler never sees them half done.
class SignalsHeld {
public:
#if defined(_WIN32)
    // The console's events are handled on a thread of their own, which a
    // lock would not hold back; the window is a few system calls.
    SignalsHeld() {}
#else
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signalNumber : interruptingSignals) sigaddset(&held, signalNumber);
        sigprocmask(SIG_BLOCK, &held, &before_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

private:
    sigset_t before_{};
#endif
};

}  // namespace

bool commitOutputs(std::initializer_list<OutputFile*> outputs, std::vector<std::string>& notes, std::string& error) {
    SignalsHeld held;
    bool ok = true;
    for (OutputFile* output : outputs) ok = ok && output->seal(notes, error);
    const OutputFile* last = outputs.size() ? *(outputs.end() - 1) : nullptr;
    std::vector<OutputFile*> done;
    for (OutputFile* output : outputs) {
        if (!ok) break;
        ok = output->replace(output != last, error);
        if (ok) done.push_back(output);
    }
    for (OutputFile* output : done) ok ? output->release() : output->restore();
    if (!ok)
        for (OutputFile* output : outputs) output->discard();
    return ok;
}

void OutputFile::discard() {
    release();
    if (fd_ >= 0) platform::closeFile(fd_);
    fd_ = -1;
    unnamed_ = false;
    if (namedPath_.empty()) return;
    untrack(namedPath_);
    platform::unlinkFile(namedPath_.c_str());
    namedPath_.clear();
}
