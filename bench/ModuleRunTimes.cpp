// runProc as a host runs it, through the module's entry points and filter
// definition: on Windows Tonquill.vdf itself, loaded by the stand-in host
// (so that the 32-bit and the 64-bit module can be timed side by side under
// Wine), natively the module's code linked in. 1920x1080 natural and dark
// frames, Config(150, 150, 150), under the real host of this program's
// bitness (the 64-bit module counts its histograms itself, in one pass) and
// under the host whose bitmaps have no operations: CPU time of this thread
// per pixel, the best of several runs.
//   module_run_times [seconds per figure, default 1; 0 runs each frame once]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/ThreadTime.h"
#include "hostkit/HostBitmap.h"
#include "hostkit/StandInHost.h"
#include "hostkit/SyntheticFrames.h"

namespace {


constexpr int32_t width = 1920, height = 1080;
constexpr int runs = 5;

// A frame as the host holds it: bottom-up, drawn from the image's top row.
struct Frame {
    std::vector<uint32_t> in, out;
    HostBitmap src, dst;
    explicit Frame(FrameContent content) : in(size_t{width} * height), out(in.size()) {
        uint8_t* topRow = reinterpret_cast<uint8_t*>(in.data()) + ptrdiff_t{height - 1} * 4 * width;
        fillFrame(content, topRow, width, height, -4 * ptrdiff_t{width}, 2024);
        src.attach(in.data(), width, height, 4 * width);
        dst.attach(out.data(), width, height, 4 * width);
    }
};

// ns per pixel of runProc on `frame`: the best of `runs` runs, each of as
// many frames as fill `seconds`. Negative when the run fails.
double nsPerPixel(FilterInstance& instance, Frame& frame, double seconds) {
    return bestNsPerPixel(seconds, runs, double{width} * height,
                          [&] { return instance.run(frame.src, frame.dst) == 0; });
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    Frame natural(FrameContent::natural), dark(FrameContent::dark);
    const struct {
        const char* name;
        HostIdentity identity;
    } hosts[] = {
        {"real host", realHostIdentity()},
        {"without bitmap operations", hostWithoutBitmapOperations()},
    };
    std::printf("runProc of the %d-bit module, %-26s%10s%10s   ns per pixel, %dx%d, CPU time, best of %d\n",
                static_cast<int>(8 * sizeof(void*)), "host", "natural", "dark", width, height,
                seconds > 0.0 ? runs : 1);
    for (const auto& h : hosts) {
        StandInHost host(h.identity);
        FilterInstance instance(host);
        std::string error;
        if (!host.loadModule(error) || !instance.create(error) || !instance.replayConfig(150, 150, 150, error) ||
            !instance.start(error)) {
            std::fprintf(stderr, "module_run_times: %s: %s\n", h.name, error.c_str());
            return 1;
        }
        const double n = nsPerPixel(instance, natural, seconds);
        const double d = nsPerPixel(instance, dark, seconds);
        if (n < 0.0 || d < 0.0 || !instance.end(error)) {
            std::fprintf(stderr, "module_run_times: %s: runProc failed\n", h.name);
            return 1;
        }
        std::printf("%-55s%10.3f%10.3f\n", h.name, n, d);
        std::fflush(stdout);
    }
    return 0;
}
