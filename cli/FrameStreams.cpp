#include "cli/FrameStreams.h"

#include <cerrno>
#include <climits>

#if defined(_WIN32)
#include <io.h>
#define readSome(fd, p, n) ::_read(fd, p, static_cast<unsigned>(n))
#define writeSome(fd, p, n) ::_write(fd, p, static_cast<unsigned>(n))
#else
#include <unistd.h>
#define readSome(fd, p, n) ::read(fd, p, n)
#define writeSome(fd, p, n) ::write(fd, p, n)
#endif

namespace {
// Transfers go in pieces that every platform's read and write accept.
constexpr size_t chunk = size_t{1} << 30;
}  // namespace

size_t readFully(int fd, uint8_t* data, size_t size, int& errorNumber) {
    size_t done = 0;
    errorNumber = 0;
    while (done < size) {
        const size_t want = size - done < chunk ? size - done : chunk;
        const auto n = readSome(fd, data + done, want);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            errorNumber = errno;
            break;
        }
    }
    return done;
}

bool writeFully(int fd, const uint8_t* data, size_t size, int& errorNumber) {
    size_t done = 0;
    errorNumber = 0;
    while (done < size) {
        const size_t want = size - done < chunk ? size - done : chunk;
        const auto n = writeSome(fd, data + done, want);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            errorNumber = n < 0 ? errno : EIO;
            return false;
        }
    }
    return true;
}
