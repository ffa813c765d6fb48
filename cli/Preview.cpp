/*
 * Builds one picture from two frames of the same geometry: the incoming frame on the left, the
 * filtered one on the right, white gap columns between them, and, when the frame is large enough,
 * a tone plot over the bottom-right corner of the right half. Canvas drops every write that falls
 * outside the picture, so the plot code draws freely and points past an edge simply vanish. Byte 3
 * of every pixel in the result is 0.
 */
#include "cli/Preview.h"

#include <algorithm>
#include <cstring>

namespace {

// Field order matches a pixel's bytes in memory: blue first, then green, then red, with the unused
// byte after them.
struct Colour {
    uint8_t blue, green, red;
};

class Canvas {
public:
    Canvas(std::vector<uint8_t>& pixels, int32_t width, int32_t height)
        : pixels_(pixels), width_(width), height_(height) {}

    void set(int32_t x, int32_t y, Colour c) {
        // Points outside the picture are dropped, so callers may pass the row above the top or
        // columns past the edge.
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
        uint8_t* p = at(x, y);
        p[0] = c.blue;
        p[1] = c.green;
        p[2] = c.red;
        p[3] = 0;
    }
    // Darkens what lies beneath towards black, keeping a trace of it.
    void shade(int32_t x, int32_t y) {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
        uint8_t* p = at(x, y);
        // Each channel becomes 16 + v/5: 0 turns into 16 and 255 into 67.
        for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>(16 + p[i] / 5);
    }

private:
    uint8_t* at(int32_t x, int32_t y) {
        return pixels_.data() + (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 4;
    }
    std::vector<uint8_t>& pixels_;
    int32_t width_, height_;
};

// Layers go down in order: darkened background, quarter grid, diagonal, frame, and the curve last
// so it lies over all the rest.
void drawPlot(Canvas& canvas, int32_t left, int32_t top, int32_t size, const int32_t toneTable[256]) {
    const Colour frame{150, 150, 150}, grid{70, 70, 70}, identity{110, 110, 110}, curve{0, 220, 255};
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x) canvas.shade(left + x, top + y);
    const int32_t last = size - 1;
    for (int q = 1; q < 4; ++q) {
        // Grid lines sit at a quarter, half and three quarters: with size 100, last is 99 and the
        // lines fall at 24, 49 and 74.
        const int32_t at = last * q / 4;
        for (int32_t i = 0; i < size; ++i) {
            canvas.set(left + at, top + i, grid);
            canvas.set(left + i, top + at, grid);
        }
    }
    for (int32_t i = 0; i < size; ++i) canvas.set(left + i, top + last - i, identity);
    for (int32_t i = 0; i < size; ++i) {
        canvas.set(left + i, top, frame);
        canvas.set(left + i, top + last, frame);
        canvas.set(left, top + i, frame);
        canvas.set(left + last, top + i, frame);
    }
    // The table's values, level 0 at the bottom and full white (255.99 on
    // its scale) at the top; anything beyond is drawn on the edge.
    const auto rowOf = [&](int index) {
        const int32_t value = std::clamp<int32_t>(toneTable[index], 0, 255);
        // With last = 99, value 128 gives 128*99/255 = 49, so row top + 50; value 255 gives row
        // top.
        return top + last - static_cast<int32_t>(static_cast<int64_t>(value) * last / 255);
    };
    int32_t previousRow = rowOf(0);
    for (int32_t x = 0; x < size; ++x) {
        // Maps a column to a table index: with last = 99, x = 50 gives 50*255/99 = 128 and x = 99
        // gives 255; the guard stops a one-pixel plot from dividing by zero.
        const int index = static_cast<int>(static_cast<int64_t>(x) * 255 / (last > 0 ? last : 1));
        const int32_t row = rowOf(index);
        // A vertical run joins each column to the last, so steep parts stay unbroken.
        const int32_t from = std::min(row, previousRow), to = std::max(row, previousRow);
        for (int32_t y = from; y <= to; ++y) {
            canvas.set(left + x, y, curve);
            // The pixel above is set as well, so the curve is two pixels thick.
            canvas.set(left + x, y - 1, curve);
        }
        previousRow = row;
    }
}

}  // namespace

std::vector<uint8_t> composePreview(const uint8_t* before, const uint8_t* after, const FrameGeometry& frame,
                                    const int32_t toneTable[256], FrameGeometry& picture) {
    // The gap is width/160 columns but never fewer than 2: a 1920-wide frame gives 12.
    const int32_t gap = std::max<int32_t>(2, frame.width / 160);
    picture = FrameGeometry{frame.width * 2 + gap, frame.height};
    std::vector<uint8_t> pixels(static_cast<size_t>(picture.bytes()), 0);
    Canvas canvas(pixels, picture.width, picture.height);

    const size_t rowBytes = static_cast<size_t>(frame.width) * 4;
    const size_t pictureRow = static_cast<size_t>(picture.width) * 4;
    const size_t afterOffset = static_cast<size_t>(frame.width + gap) * 4;
    for (int32_t y = 0; y < frame.height; ++y) {
        uint8_t* row = pixels.data() + static_cast<size_t>(y) * pictureRow;
        std::memcpy(row, before + static_cast<size_t>(y) * rowBytes, rowBytes);
        std::memcpy(row + afterOffset, after + static_cast<size_t>(y) * rowBytes, rowBytes);
        for (int32_t x = 0; x < gap; ++x) canvas.set(frame.width + x, y, Colour{255, 255, 255});
        // Clears byte 3 across the whole row, both copied halves and the gap alike.
        for (size_t i = 3; i < pictureRow; i += 4) row[i] = 0;
    }

    // The plot side is two fifths of the shorter side, capped at 256 and skipped below 32:
    // 1920x1080 gives 432, capped to 256, with a margin of 16.
    const int32_t size = std::clamp<int32_t>(std::min(frame.width, frame.height) * 2 / 5, 0, 256);
    if (size >= 32) {
        const int32_t margin = std::max<int32_t>(4, size / 16);
        drawPlot(canvas, picture.width - size - margin, picture.height - size - margin, size, toneTable);
    }
    return pixels;
}
