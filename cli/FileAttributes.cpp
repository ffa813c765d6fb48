/*
 * Gives a replacement file the extended attributes of the file it replaces, tells whether a path
 * is flagged immutable or append-only, and reports the name and path length limits a new file must
 * fit. On Linux the two attribute helpers ask for a size, then read into a buffer of that size,
 * and retry when the value grew in between. copyExtendedAttributes lists the source's names,
 * copies each value onto the open descriptor, and records every failure in `lost` with its errno
 * text. Other systems get fixed answers.
 */
#include "cli/FileAttributes.h"

#include <cerrno>
#include <cstring>

#if defined(__linux__)
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

#if defined(__linux__)
// The attribute's value, or false with errno set.
bool readAttribute(const std::string& path, const char* name, std::vector<char>& value) {
    // Bounded at three tries, so a value that keeps growing gives up with errno left at ERANGE
    // from the last read, which the caller reports.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = ::getxattr(path.c_str(), name, nullptr, 0);
        // A missing attribute or a file system without them stops here, with errno from getxattr.
        if (size < 0) return false;
        value.resize(static_cast<size_t>(size));
        const ssize_t got = ::getxattr(path.c_str(), name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<size_t>(got));
            return true;
        }
        if (errno != ERANGE) return false;  // it grew meanwhile: again
    }
    return false;
}

std::vector<std::string> attributeNames(const std::string& path) {
    std::vector<char> list;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
        // Zero means the file has no attributes; a failure is treated the same way and gives no
        // names.
        if (size <= 0) return {};
        list.resize(static_cast<size_t>(size));
        const ssize_t got = ::listxattr(path.c_str(), list.data(), list.size());
        if (got >= 0) {
            list.resize(static_cast<size_t>(got));
            break;
        }
        if (errno != ERANGE) return {};
        // Emptied so that if every try fails, the loop below finds no stale bytes and yields no
        // names.
        list.clear();
    }
    std::vector<std::string> names;
    // The list is NUL-ended names back to back: "user.a\0system.b\0" gives "user.a" (at moves 0 to
    // 7), then "system.b" (7 to 16).
    for (size_t at = 0; at < list.size();) {
        const std::string name(list.data() + at);
        at += name.size() + 1;
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

// Turns the two ACL attribute names into the wording used in the `lost` messages.
std::string describe(const std::string& name) {
    if (name == "system.posix_acl_access") return "access control list";
    if (name == "system.posix_acl_default") return "default access control list";
    return "extended attribute " + name;
}
#endif

}  // namespace

void copyExtendedAttributes(const std::string& from, int fd, std::vector<std::string>& lost) {
#if defined(__linux__)
    // Reused for every name; readAttribute resizes it to each value.
    std::vector<char> value;
    for (const std::string& name : attributeNames(from)) {
        // The write runs only after a successful read, so errno names whichever of the two calls
        // failed.
        const bool copied = readAttribute(from, name.c_str(), value) &&
                            ::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) == 0;
        if (!copied) lost.push_back(describe(name) + " (" + std::strerror(errno) + ")");
    }
#else
    (void)from;
    (void)fd;
    (void)lost;
#endif
}

bool isUnchangeable(const std::string& path) {
#if defined(__linux__)
    // O_NONBLOCK and O_NOCTTY keep a FIFO or terminal from blocking the open or becoming the
    // controlling terminal; read-only access is enough for the flag query.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    // File systems without these flags fail the ioctl, and the answer is then false.
    const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    return known && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
#else
    (void)path;
    return false;
#endif
}

long longestName(const std::string& folder) {
#if defined(_WIN32)
    (void)folder;
    return 255;  // NTFS and FAT's long names, in UTF-16 units: at least as many bytes
#else
    const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    // pathconf gives -1 both for no limit and for an error; either becomes 0, "unknown".
    return longest > 0 ? longest : 0;
#endif
}

long longestPath() {
#if defined(_WIN32)
    return MAX_PATH - 1;  // without the long path prefix, which the C runtime's calls do not take
#else
    return 0;  // relative names open at any depth
#endif
}
