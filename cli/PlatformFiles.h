// The file calls of the command, spelt once for POSIX and for Windows.
// Names are UTF-8 on both: tonquill.exe's manifest makes UTF-8 its code
// page, so the C runtime's narrow calls take every name whole.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace platform {

// Where the two differ: the 64-bit file status, the count type of a read or
// write, the flags every open adds, and how a descriptor is duplicated.
#if defined(_WIN32)
using FileStatus = struct _stati64;
using ByteCount = int;
using TransferCount = unsigned;
constexpr int openFlags = O_BINARY;
inline int statFile(const char* path, FileStatus* info) { return ::_stati64(path, info); }
inline int statFd(int fd, FileStatus* info) { return ::_fstati64(fd, info); }
inline int duplicate(int fd) { return ::_dup(fd); }
// Standard input and output carry bytes as they are, not text.
inline void makeBinary(int fd) { ::_setmode(fd, O_BINARY); }
#else
using FileStatus = struct stat;
using ByteCount = ssize_t;
using TransferCount = size_t;
constexpr int openFlags = O_CLOEXEC;
inline int statFile(const char* path, FileStatus* info) { return ::stat(path, info); }
inline int statFd(int fd, FileStatus* info) { return ::fstat(fd, info); }
inline int duplicate(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }
inline void makeBinary(int) {}
#endif

// The rest under the POSIX names, which the Windows C runtime has too.
inline int openFile(const char* path, int flags, int mode = 0666) { return ::open(path, flags | openFlags, mode); }
inline int closeFile(int fd) { return ::close(fd); }
inline int unlinkFile(const char* path) { return ::unlink(path); }
inline ByteCount readSome(int fd, void* p, size_t n) { return ::read(fd, p, static_cast<TransferCount>(n)); }
inline ByteCount writeSome(int fd, const void* p, size_t n) { return ::write(fd, p, static_cast<TransferCount>(n)); }
inline bool isTerminal(int fd) { return ::isatty(fd) != 0; }
inline int processId() { return static_cast<int>(::getpid()); }

// The text of the last failed C library call.
inline std::string lastErrorText() { return std::strerror(errno); }

}  // namespace platform
