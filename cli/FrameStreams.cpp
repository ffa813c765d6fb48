#include "cli/FrameStreams.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "cli/PlatformFiles.h"

#if !defined(_WIN32)
#include <sys/uio.h>
#endif

namespace {
// Transfers go in pieces that every platform's read and write accept.
constexpr size_t chunk = size_t{1} << 30;

ptrdiff_t rowLength(const FrameGeometry& geometry) { return static_cast<ptrdiff_t>(geometry.rowBytes()); }
ptrdiff_t lastRow(const FrameGeometry& geometry) { return geometry.height > 0 ? geometry.height - 1 : 0; }

#if !defined(_WIN32)
// Rows go to readv and writev in batches of as many as one call takes
// (every row of a frame up to that many rows high in one call).
#if defined(IOV_MAX)
constexpr int rowsPerCall = IOV_MAX;
#else
constexpr int rowsPerCall = _XOPEN_IOV_MAX;
#endif

// Moves the frame's bytes between `fd` and its rows in image order, one
// vectored call per batch of rows, a short transfer resumed where it
// stopped. Returns the bytes moved; fewer than the frame at the end of input
// (`errorNumber` 0), or on an error (`errorNumber` set; EIO for a write
// that moves nothing).
size_t transferRows(int fd, uint8_t* top, ptrdiff_t step, const FrameGeometry& geometry, bool reading,
                    int& errorNumber) {
    errorNumber = 0;
    const size_t rowBytes = geometry.rowBytes();
    size_t done = 0;
    iovec rows[rowsPerCall];
    for (int32_t y = 0; y < geometry.height;) {
        const int count = geometry.height - y < rowsPerCall ? geometry.height - y : rowsPerCall;
        for (int i = 0; i < count; ++i) rows[i] = iovec{top + ptrdiff_t{y + i} * step, rowBytes};
        for (int first = 0; first < count;) {
            const ssize_t n = reading ? ::readv(fd, rows + first, count - first)
                                      : ::writev(fd, rows + first, count - first);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                errorNumber = n < 0 ? errno : reading ? 0 : EIO;
                return done;
            }
            done += static_cast<size_t>(n);
            // Past the rows done, into the one the call stopped in.
            for (size_t left = static_cast<size_t>(n); left > 0;) {
                iovec& row = rows[first];
                if (left < row.iov_len) {
                    row.iov_base = static_cast<uint8_t*>(row.iov_base) + left;
                    row.iov_len -= left;
                    break;
                }
                left -= row.iov_len;
                ++first;
            }
        }
        y += count;
    }
    return done;
}
#endif
}  // namespace

FrameRows bottomUpRows(uint8_t* buffer, const FrameGeometry& geometry) {
    return FrameRows{buffer + lastRow(geometry) * rowLength(geometry), -rowLength(geometry)};
}

ConstFrameRows bottomUpRows(const uint8_t* buffer, const FrameGeometry& geometry) {
    return ConstFrameRows{buffer + lastRow(geometry) * rowLength(geometry), -rowLength(geometry)};
}

FrameRows topDownRows(uint8_t* buffer, const FrameGeometry& geometry) {
    return FrameRows{buffer, rowLength(geometry)};
}

ConstFrameRows topDownRows(const uint8_t* buffer, const FrameGeometry& geometry) {
    return ConstFrameRows{buffer, rowLength(geometry)};
}

void copyRows(FrameRows to, ConstFrameRows from, const FrameGeometry& geometry) {
    for (int32_t y = 0; y < geometry.height; ++y) std::memcpy(to.row(y), from.row(y), geometry.rowBytes());
}

namespace {
// Moves up to `size` bytes in pieces through `step(offset, count)`, a read
// or write of some bytes, resuming after an interruption. Stops early at a
// step that moves nothing (the end of the input) or at an error, whose
// number it keeps in `errorNumber` (0 otherwise).
template <typename Step>
size_t transferFully(size_t size, int& errorNumber, Step step) {
    size_t done = 0;
    errorNumber = 0;
    while (done < size) {
        const size_t want = size - done < chunk ? size - done : chunk;
        const auto n = step(done, want);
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
}  // namespace

size_t readFully(int fd, uint8_t* data, size_t size, int& errorNumber) {
    return transferFully(size, errorNumber,
                         [&](size_t at, size_t want) { return platform::readSome(fd, data + at, want); });
}

bool writeFully(int fd, const uint8_t* data, size_t size, int& errorNumber) {
    const size_t done = transferFully(size, errorNumber,
                                      [&](size_t at, size_t want) { return platform::writeSome(fd, data + at, want); });
    // An output that takes nothing, without an error of its own, is full.
    if (done < size && errorNumber == 0) errorNumber = EIO;
    return done == size;
}

#if defined(_WIN32)
// Windows has no vectored read or write on file descriptors: the rows go
// one call each. That works for any view and keeps a cut frame's count of
// bytes exact; reading the frame whole and turning its rows over in place
// would only suit one buffer layout and would leave a cut frame's rows out
// of place. A call per row costs little beside the filter's run over it.
size_t readRows(int fd, FrameRows frame, const FrameGeometry& geometry, int& errorNumber) {
    const size_t rowBytes = geometry.rowBytes();
    size_t done = 0;
    errorNumber = 0;
    for (int32_t y = 0; y < geometry.height; ++y) {
        const size_t got = readFully(fd, frame.row(y), rowBytes, errorNumber);
        done += got;
        if (got < rowBytes) break;
    }
    return done;
}

bool writeRows(int fd, ConstFrameRows frame, const FrameGeometry& geometry, int& errorNumber) {
    errorNumber = 0;
    for (int32_t y = 0; y < geometry.height; ++y)
        if (!writeFully(fd, frame.row(y), geometry.rowBytes(), errorNumber)) return false;
    return true;
}
#else
size_t readRows(int fd, FrameRows frame, const FrameGeometry& geometry, int& errorNumber) {
    return transferRows(fd, frame.top, frame.step, geometry, true, errorNumber);
}

bool writeRows(int fd, ConstFrameRows frame, const FrameGeometry& geometry, int& errorNumber) {
    // writev takes the rows through iovec, which does not carry const; it only reads them.
    const size_t done = transferRows(fd, const_cast<uint8_t*>(frame.top), frame.step, geometry, false, errorNumber);
    return done == static_cast<size_t>(geometry.bytes());
}
#endif
