// The remapping alone, every kernel of this build forced in turn and the
// reference, on 1920x1080 natural and dark content: CPU time of this thread
// per pixel, the best of several runs. Built natively and in the 32-bit
// Windows tree (run under Wine, which runs the code as it is) from the same
// engine library as Tonquill.vdf, so that each kernel of the module can be
// set beside its 64-bit twin.
//   remap_kernel_times [seconds per figure, default 1; 0 runs each frame once] [kernel name...]
// With names, only those kernels ("reference" for the reference).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/ThreadTime.h"
#include "engine/ToneTable.h"
#include "engine/remap/PixelRemapDispatch.h"
#include "hostkit/SyntheticFrames.h"

namespace {


constexpr int32_t width = 1920, height = 1080;
constexpr int runs = 5;

struct Frame {
    std::vector<uint32_t> in, out;
    int32_t table[256];
    explicit Frame(bool dark) : in(size_t{width} * height), out(in.size()) {
        // engine_bench's pictures: bottom-up, drawn from the top row.
        uint8_t* topRow = reinterpret_cast<uint8_t*>(in.data()) + ptrdiff_t{height - 1} * 4 * width;
        fillFrame(dark ? FrameContent::dark : FrameContent::natural, topRow, width, height, -4 * ptrdiff_t{width},
                  2024);
        NoiseSource noise;
        buildToneTable(FrameLevels{0.05f, 0.45f, 0.95f, 0.5f, 0.5f}, table, noise);
    }
};

// ns per pixel of `path` (the reference when null): the best of `runs`
// runs, each of as many frames as fill `seconds`.
double nsPerPixel(const RemapPath* path, Frame& frame, double seconds) {
    const SourceFrame src{reinterpret_cast<const uint8_t*>(frame.in.data()), width, height, 4 * width, nullptr,
                          nullptr};
    const DestinationFrame dst{reinterpret_cast<uint8_t*>(frame.out.data())};
    NoiseSource noise;
    return bestNsPerPixel(seconds, runs, double{width} * height, [&] {
        if (path)
            remapPixelsWith(path->kernel, src, dst, frame.table, 0.5f, 0.5f, noise);
        else
            remapPixelsReference(src, dst, frame.table, 0.5f, 0.5f, noise);
        return true;
    });
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    Frame natural(false), dark(true);
    int count = 0;
    const RemapPath* paths = remapPaths(count);
    std::printf("%-28s%10s%10s   ns per pixel, %dx%d, CPU time, best of %d\n", "kernel", "natural", "dark", width,
                height, seconds > 0.0 ? runs : 1);
    for (int i = -1; i < count; ++i) {
        const RemapPath* path = i < 0 ? nullptr : &paths[i];
        const char* name = path ? path->name : "reference";
        bool named = argc <= 2;
        for (int a = 2; a < argc; ++a) named = named || std::strcmp(argv[a], name) == 0;
        if (!named) continue;
        if (path && !path->runs) {
            std::printf("%-28s%10s%10s\n", name, "-", "-");
            continue;
        }
        const double n = nsPerPixel(path, natural, seconds);
        const double d = nsPerPixel(path, dark, seconds);
        std::printf("%-28s%10.3f%10.3f%s\n", name, n, d, path == &chosenRemapPath() ? "   (chosen)" : "");
        std::fflush(stdout);
    }
    return 0;
}
