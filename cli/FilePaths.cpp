/*
 * Works out what command-line names refer to: "-" for the standard streams, a path's name and
 * folder parts, symbolic links followed one step at a time, and whether two names or two
 * descriptors are one file. Identity is device and inode on POSIX, or volume serial number and
 * file index on Windows, each behind the same helper names so the public functions have one body.
 * sameFile uses identity when both files can be examined, and otherwise compares absolute paths
 * after following links, as for an output that does not exist yet.
 */
#include "cli/FilePaths.h"

#include <climits>
#include <cstdlib>
#include <vector>

#include "cli/PlatformFiles.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

bool isSeparator(char c) {
#if defined(_WIN32)
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// The index just past the last separator, 0 when there is none: "a/b.png" gives 2, "dir/" gives 4
// (an empty name).
size_t nameStart(const std::string& path) {
    size_t at = path.size();
    while (at > 0 && !isSeparator(path[at - 1])) --at;
    return at;
}

#if defined(_WIN32)
// Volume serial number and file index: one file however it is named.
bool fileIdentity(const std::string& path, unsigned long long& volume, unsigned long long& index) {
    // No access rights plus backup semantics lets folders open too and reads only metadata; the
    // share flags avoid clashing with other openers.
    const HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    // Filled even when the query failed; `known` tells the caller to ignore them.
    volume = info.dwVolumeSerialNumber;
    index = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return known;
}

std::string absolutePath(const std::string& path) {
    char full[MAX_PATH * 4];
    // When _fullpath fails, the path as given is compared.
    if (!_fullpath(full, path.c_str(), sizeof full)) return path;
    // Windows names differ only in letter case: compare them folded.
    std::string folded = full;
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // Slashes become backslashes so "C:/a" and "C:\a" compare equal.
        if (c == '/') c = '\\';
    }
    return folded;
}

bool sameExistingFile(const std::string& a, const std::string& b, bool& known) {
    unsigned long long volumeA = 0, indexA = 0, volumeB = 0, indexB = 0;
    known = fileIdentity(a, volumeA, indexA) && fileIdentity(b, volumeB, indexB);
    return known && volumeA == volumeB && indexA == indexB;
}
#else
// The folder made absolute with its links resolved, and the last part as it is.
std::string absolutePath(const std::string& path) {
    const size_t start = nameStart(path);
    std::vector<char> resolved(PATH_MAX + 1);
    const std::string folder = folderOf(path);
    // Only the folder must exist, so a missing output still gets an absolute name: "sub/out.mp4"
    // with sub resolving to "/data/sub" gives "/data/sub/out.mp4".
    if (!realpath(folder.c_str(), resolved.data())) return path;
    return std::string(resolved.data()) + "/" + path.substr(start);
}

bool sameExistingFile(const std::string& a, const std::string& b, bool& known) {
    platform::FileStatus infoA{}, infoB{};
    // stat follows links, so two links to one file compare as the same.
    known = platform::statFile(a.c_str(), &infoA) == 0 && platform::statFile(b.c_str(), &infoB) == 0;
    return known && infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
}
#endif

}  // namespace

std::string inputName(const std::string& path) { return isStandardStream(path) ? "standard input" : path; }
std::string outputName(const std::string& path) { return isStandardStream(path) ? "standard output" : path; }

std::string fileNameOf(const std::string& path) { return path.substr(nameStart(path)); }

std::string folderOf(const std::string& path) {
    const size_t start = nameStart(path);
    if (start == 0) return ".";
    // "/x" gives "/", "a/b" gives "a", "b" gives ".".
    return path.substr(0, start == 1 ? 1 : start - 1);
}

std::string followLinks(const std::string& path) {
#if defined(_WIN32)
    // A symbolic link leads to the file its handle's final path names; a
    // name of anything else is kept as it is.
    const HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return path;
    std::vector<char> final(32768);
    const DWORD length = GetFinalPathNameByHandleA(h, final.data(), static_cast<DWORD>(final.size()), 0);
    CloseHandle(h);
    // A length at or above the buffer size means it was too small; the path is kept.
    if (length == 0 || length >= final.size()) return path;
    std::string target(final.data(), length);
    // "\\?\UNC\srv\share" becomes "\\srv\share", and "\\?\C:\x" becomes "C:\x".
    if (target.rfind("\\\\?\\UNC\\", 0) == 0) target = "\\\\" + target.substr(8);
    else if (target.rfind("\\\\?\\", 0) == 0) target = target.substr(4);
    // The same file by its own name: the path as given, which messages show.
    return absolutePath(target) == absolutePath(path) ? path : target;
#else
    std::string current = path;
    // As many links as the system itself follows before it gives up.
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info {};
        // lstat does not follow the last link, so the loop stops at the first name that is not a
        // link, or at a missing file, whose name writing through a dangling link creates.
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        // st_size is the target's length but can be 0 for some links, hence PATH_MAX; the extra
        // byte lets a filled buffer be seen as cut short.
        std::vector<char> target(static_cast<size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
        const ssize_t length = readlink(current.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<size_t>(length) >= target.size()) return current;
        const std::string next(target.data(), static_cast<size_t>(length));
        const size_t start = nameStart(current);
        // A relative target is taken from the link's folder: "dir/link" pointing to "x" becomes
        // "dir/x"; an absolute one, or a link with no folder part, uses the target as it is.
        current = next[0] == '/' || start == 0 ? next : current.substr(0, start) + next;
    }
    // A chain longer than 40 gives the name reached so far.
    return current;
#endif
}

namespace {

// One regular file however it is reached: device and inode, or volume and
// file index (Windows gives no inode numbers to its C runtime).
struct FileId {
    unsigned long long device = 0, index = 0;
    bool operator==(const FileId& other) const { return device == other.device && index == other.index; }
};

#if defined(_WIN32)
bool idOfDescriptor(int fd, FileId& id) {
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    BY_HANDLE_FILE_INFORMATION info{};
    // Only files on disk count, so pipes and consoles never match, like the regular-file test on
    // POSIX.
    if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info))
        return false;
    id.device = info.dwVolumeSerialNumber;
    id.index = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

bool idOfPath(const std::string& path, FileId& id) { return fileIdentity(path, id.device, id.index); }
#else
bool idOfDescriptor(int fd, FileId& id) {
    platform::FileStatus info{};
    if (platform::statFd(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    id = FileId{static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino)};
    return true;
}

bool idOfPath(const std::string& path, FileId& id) {
    platform::FileStatus info{};
    if (platform::statFile(path.c_str(), &info) != 0) return false;
    id = FileId{static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino)};
    return true;
}
#endif

}  // namespace

bool isFileOfDescriptor(int fd, const std::string& path) {
    FileId stream, file;
    // "-" is checked first so a file literally named "-" is never compared with the stream.
    return !isStandardStream(path) && idOfDescriptor(fd, stream) && idOfPath(path, file) && stream == file;
}

bool descriptorsShareFile(int a, int b) {
    FileId first, second;
    return idOfDescriptor(a, first) && idOfDescriptor(b, second) && first == second;
}

bool sameFile(const std::string& a, const std::string& b) {
    bool known = false;
    const bool same = sameExistingFile(a, b, known);
    // `known` is false when either file cannot be examined; then only the names are compared.
    if (known) return same;
    return absolutePath(followLinks(a)) == absolutePath(followLinks(b));
}
