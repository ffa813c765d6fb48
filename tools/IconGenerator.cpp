// Draws the maker's logo, a bold black "T" in a rounded frame on white, and
// writes it as the six-image icon of the settings dialog (ui/Tonquill.ico):
// 32x32 and 16x16 at 256, 16 and 2 colours. Deterministic, so that the
// committed icon can be checked against a fresh run.
//
//   tonquill_icon_generator OUTPUT.ico
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

// Shapes on the unit square, y downwards.
struct Box { double x0, y0, x1, y1; };

// Clamps the point into the box shrunk by `radius`, giving its nearest point there; the point is
// inside when within `radius` of it. Example: (0.03, 0.03) against the outer box clamps to (0.24,
// 0.24), about 0.297 away, more than 0.22, so that corner is outside.
bool inRoundedBox(double x, double y, Box b, double radius) {
    const double cx = std::clamp(x, b.x0 + radius, b.x1 - radius);
    const double cy = std::clamp(y, b.y0 + radius, b.y1 - radius);
    const double dx = x - cx, dy = y - cy;
    return x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1 && dx * dx + dy * dy <= radius * radius;
}

// Half-open: the right and bottom edges are outside.
bool inBox(double x, double y, Box b) { return x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1; }

const Box outer{0.02, 0.02, 0.98, 0.98};
const Box inner{0.10, 0.10, 0.90, 0.90};
const Box crossbar{0.24, 0.22, 0.76, 0.38};
const Box stem{0.41, 0.22, 0.59, 0.80};

bool insideIcon(double x, double y) { return inRoundedBox(x, y, outer, 0.22); }

// Ink is the ring between the outer and inner rounded boxes plus the crossbar and stem inside the
// inner box.
bool ink(double x, double y) {
    if (!insideIcon(x, y)) return false;
    if (!inRoundedBox(x, y, inner, 0.14)) return true;  // the frame
    return inBox(x, y, crossbar) || inBox(x, y, stem);
}

struct Picture {
    int size;
    std::vector<double> coverage;  // ink per pixel, 0 white .. 1 black
    std::vector<bool> opaque;
};

// Each pixel is sampled at 8x8 evenly spaced points: coverage is the inked fraction, and a pixel
// is opaque when at least 32 of its 64 samples lie inside the outer rounded box.
Picture draw(int size) {
    constexpr int samples = 8;
    Picture p{size, std::vector<double>(size * size), std::vector<bool>(size * size)};
    for (int py = 0; py < size; ++py)
        for (int px = 0; px < size; ++px) {
            int inked = 0, inside = 0;
            for (int sy = 0; sy < samples; ++sy)
                for (int sx = 0; sx < samples; ++sx) {
                    const double x = (px + (sx + 0.5) / samples) / size;
                    const double y = (py + (sy + 0.5) / samples) / size;
                    inked += ink(x, y);
                    inside += insideIcon(x, y);
                }
            p.coverage[py * size + px] = double(inked) / (samples * samples);
            p.opaque[py * size + px] = inside * 2 >= samples * samples;
        }
    return p;
}

struct Rgb { uint8_t r, g, b; };

// The standard 16-colour palette; the logo uses its black, grays and white.
const Rgb vga16[16] = {
    {0, 0, 0}, {128, 0, 0}, {0, 128, 0}, {128, 128, 0}, {0, 0, 128}, {128, 0, 128}, {0, 128, 128},
    {192, 192, 192}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {0, 0, 255},
    {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};

// 8 bits gives a 256-entry gray ramp whose index equals its gray level; 4 bits the 16-colour
// palette; 1 bit black and white.
std::vector<Rgb> paletteFor(int bits) {
    if (bits == 4) return std::vector<Rgb>(vga16, vga16 + 16);
    if (bits == 1) return {{0, 0, 0}, {255, 255, 255}};
    std::vector<Rgb> grays(256);
    for (int i = 0; i < 256; ++i) grays[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    return grays;
}

// Only gray entries are candidates and ties keep the lower index; in the 16-colour palette a gray
// of 170 picks index 7 (192, distance 22) over index 8 (128, distance 42).
int nearestIndex(const std::vector<Rgb>& palette, int gray) {
    int best = 0, bestDistance = 1 << 30;
    for (int i = 0; i < int(palette.size()); ++i) {
        const Rgb c = palette[i];
        if (c.r != c.g || c.g != c.b) continue;  // grays only
        const int d = std::abs(c.r - gray);
        if (d < bestDistance) best = i, bestDistance = d;
    }
    return best;
}

// Little-endian, low byte first.
void put16(std::vector<uint8_t>& out, unsigned v) { out.push_back(v & 0xFF); out.push_back(v >> 8 & 0xFF); }
void put32(std::vector<uint8_t>& out, uint32_t v) { put16(out, v & 0xFFFF); put16(out, v >> 16); }

// One icon image: header, palette, colour bits and mask, rows bottom-up.
std::vector<uint8_t> iconImage(const Picture& p, int bits) {
    const std::vector<Rgb> palette = paletteFor(bits);
    const int size = p.size;
    // Rows are padded to 4 bytes: 16 pixels at 4 bits give (64+31)/32*4 = 8 bytes, and a 16-pixel
    // 1-bit mask row gives 4 bytes, 2 of them padding.
    const int colourStride = (size * bits + 31) / 32 * 4;
    const int maskStride = (size + 31) / 32 * 4;
    std::vector<uint8_t> out;
    put32(out, 40);
    put32(out, size);
    put32(out, size * 2);  // colour bits and mask
    put16(out, 1);
    put16(out, bits);
    put32(out, 0);
    // Image data size: colour rows and mask rows together.
    put32(out, (colourStride + maskStride) * size);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    for (const Rgb& c : palette) out.insert(out.end(), {c.b, c.g, c.r, 0});
    for (int y = size - 1; y >= 0; --y) {
        std::vector<uint8_t> row(colourStride);
        for (int x = 0; x < size; ++x) {
            const int i = y * size + x;
            // Transparent pixels are stored as black and marked transparent in the mask instead.
            const int gray = p.opaque[i] ? int(std::lround(255 * (1 - p.coverage[i]))) : 0;
            // 1-bit images threshold at 128 rather than searching the palette.
            const int index = bits == 1 ? (gray >= 128 ? 1 : 0) : nearestIndex(palette, gray);
            const int bit = x * bits;
            // Packs from the high bit down: at 4 bits, x = 3 is bit 12, byte 1, shift 8-4-4 = 0,
            // the low nibble.
            row[bit / 8] |= uint8_t(index << (8 - bits - bit % 8));
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    for (int y = size - 1; y >= 0; --y) {
        std::vector<uint8_t> row(maskStride);
        for (int x = 0; x < size; ++x)
            if (!p.opaque[y * size + x]) row[x / 8] |= uint8_t(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.ico\n", argv[0]);
        return 2;
    }
    struct Entry { int size, bits, colours; };
    // Each entry's colours value only feeds the one-byte directory field, where 256 is written as
    // 0.
    const Entry entries[6] = {{32, 8, 256}, {16, 8, 256}, {32, 4, 16}, {16, 4, 16}, {32, 1, 2}, {16, 1, 2}};

    std::vector<std::vector<uint8_t>> images;
    for (const Entry& e : entries) images.push_back(iconImage(draw(e.size), e.bits));

    std::vector<uint8_t> file;
    put16(file, 0);
    put16(file, 1);  // icon
    put16(file, 6);
    // Images start after the 6-byte header and six 16-byte directory entries, at 102; each later
    // offset adds the previous image's size.
    uint32_t offset = 6 + 16 * 6;
    for (int i = 0; i < 6; ++i) {
        file.push_back(uint8_t(entries[i].size));
        file.push_back(uint8_t(entries[i].size));
        file.push_back(uint8_t(entries[i].colours == 256 ? 0 : entries[i].colours));
        file.push_back(0);
        put16(file, 1);
        put16(file, entries[i].bits);
        put32(file, uint32_t(images[i].size()));
        put32(file, offset);
        offset += uint32_t(images[i].size());
    }
    for (const auto& image : images) file.insert(file.end(), image.begin(), image.end());

    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    // A failed open and a failed write both leave the stream failed, so this one test covers both.
    if (!out) {
        std::fprintf(stderr, "error: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
