// Window pictures as PNG files: uncompressed deflate blocks are enough for a
// small dialog, and keep the test programs free of an image library.
#include "Screenshot.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace dialogtest {

namespace {

// Computes the bitwise CRC-32 that PNG chunks carry; a previous result passed as `crc` continues
// it over more bytes, and the default 0 starts fresh. `0u - (crc & 1)` is all ones when the low
// bit is set and zero otherwise, so the polynomial is XORed in only on those steps.
uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Most significant byte first, the byte order PNG uses for lengths, sizes and checksums.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// The length counts only the data, while the CRC covers the type and the data but not the length;
// `start` marks the first byte after the length.
void chunk(std::vector<uint8_t>& file, const char* type, const std::vector<uint8_t>& data) {
    put32(file, uint32_t(data.size()));
    const size_t start = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    put32(file, crc32(file.data() + start, file.size() - start));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::vector<uint8_t> zlibStored(const std::vector<uint8_t>& raw) {
    // These two header bytes make a valid zlib header for deflate with no preset dictionary
    // (0x7801 is a multiple of 31, as zlib requires).
    std::vector<uint8_t> out = {0x78, 0x01};
    size_t pos = 0;
    // A do-while, so empty input still gives one final block of length zero. For example, 150000
    // bytes give blocks of 65535, 65535 and 18930 bytes, and only the third is marked last.
    do {
        const size_t n = std::min<size_t>(raw.size() - pos, 65535);
        const bool last = pos + n == raw.size();
        // The low bit marks the final block, and the zero type bits mean stored. LEN and its
        // complement NLEN follow, each low byte first.
        out.push_back(last ? 1 : 0);
        out.push_back(uint8_t(n));
        out.push_back(uint8_t(n >> 8));
        out.push_back(uint8_t(~n));
        out.push_back(uint8_t(~n >> 8));
        out.insert(out.end(), raw.begin() + pos, raw.begin() + pos + n);
        pos += n;
    } while (pos < raw.size());
    // Adler-32 of the uncompressed bytes, written big-endian after the last block.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put32(out, (b << 16) | a);
    return out;
}

// `bgrx` holds width*height 32-bit pixels, top row first. Each row starts with filter byte 0, then
// red, green and blue come from bits 16–23, 8–15 and 0–7.
bool writePng(const char* path, int width, int height, const uint32_t* bgrx) {
    std::vector<uint8_t> raw;
    raw.reserve(size_t(height) * (1 + 3 * size_t(width)));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < width; ++x) {
            const uint32_t p = bgrx[size_t(y) * width + x];
            raw.insert(raw.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
        }
    }
    std::vector<uint8_t> header;
    put32(header, uint32_t(width));
    put32(header, uint32_t(height));
    // Bit depth 8 and colour type 2, then compression, filter and interlace all 0.
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    chunk(file, "IHDR", header);
    chunk(file, "IDAT", zlibStored(raw));
    chunk(file, "IEND", {});
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    // fclose is checked as well, because buffered write errors can show only when the file is
    // closed.
    return std::fclose(f) == 0 && written;
}

}  // namespace

bool saveWindowPicture(HWND window, const char* path) {
    RECT r;
    if (!GetWindowRect(window, &r)) return false;
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return false;

    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height gives a top-down DIB, which matches the row order writePng expects.
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (memory && bitmap) {
        // With the DIB selected, BitBlt writes straight into `bits`.
        HGDIOBJ old = SelectObject(memory, bitmap);
        // Everything painted first; the window's own DC then holds what the
        // user sees, frame included, without a round trip to the X server.
        RedrawWindow(window, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_FRAME | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        HDC windowDc = GetWindowDC(window);
        // The window DC's origin is the window's top-left corner, frame included, so it matches
        // the size taken from GetWindowRect.
        ok = windowDc && BitBlt(memory, 0, 0, width, height, windowDc, 0, 0, SRCCOPY) != 0;
        if (windowDc) ReleaseDC(window, windowDc);
        // Makes sure GDI has finished writing into the DIB memory before the bytes are read.
        GdiFlush();
        // Restored before DeleteObject, since a bitmap still selected into a DC cannot be deleted.
        SelectObject(memory, old);
        ok = ok && writePng(path, width, height, static_cast<const uint32_t*>(bits));
    }
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

}  // namespace dialogtest
