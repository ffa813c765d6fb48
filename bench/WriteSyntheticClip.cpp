// Writes a raw clip of synthetic frames (32-bit pixels, blue green red
// unused), so that other filters can be timed on exactly the content the
// engine's benchmarks use.
//   synthetic_clip natural|dark WIDTH HEIGHT FRAMES OUTPUT
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hostkit/SyntheticFrames.h"

int main(int argc, char** argv) {
    if (argc != 6 || (std::strcmp(argv[1], "natural") != 0 && std::strcmp(argv[1], "dark") != 0)) {
        std::fprintf(stderr, "usage: %s natural|dark WIDTH HEIGHT FRAMES OUTPUT\n", argv[0]);
        return 2;
    }
    const bool dark = std::strcmp(argv[1], "dark") == 0;
    const long w = std::strtol(argv[2], nullptr, 10), h = std::strtol(argv[3], nullptr, 10);
    const long frames = std::strtol(argv[4], nullptr, 10);
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384 || frames <= 0 || frames > 10000) {
        std::fprintf(stderr, "error: width and height must be 1..16384 and frames 1..10000\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[5], "wb");
    if (!out) {
        std::fprintf(stderr, "error: cannot create %s\n", argv[5]);
        return 1;
    }
    std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 4);
    for (long i = 0; i < frames; ++i) {
        // The first frame is the benchmarks' frame; the others vary the grain.
        const uint32_t seed = 2024u + static_cast<uint32_t>(i);
        if (dark)
            fillDarkFrame(frame.data(), static_cast<int32_t>(w), static_cast<int32_t>(h), 4 * w, seed);
        else
            fillNaturalFrame(frame.data(), static_cast<int32_t>(w), static_cast<int32_t>(h), 4 * w, seed);
        if (std::fwrite(frame.data(), 1, frame.size(), out) != frame.size()) {
            std::fprintf(stderr, "error: cannot write %s\n", argv[5]);
            std::fclose(out);
            return 1;
        }
    }
    if (std::fclose(out) != 0) {
        std::fprintf(stderr, "error: cannot write %s\n", argv[5]);
        return 1;
    }
    return 0;
}
