// The engine's cost per frame, as the host sees it: runProc with the
// reference histogram's four passes, on a 1920x1080 frame of natural content,
// against a memcpy of the same frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/RunProc.h"
#include "host/InstanceData.h"
#include "hostkit/MemoryBitmap.h"
#include "hostkit/SyntheticFrames.h"

namespace {

// Frames of 1920x1080, 2,073,600 pixels, the figure every counter here divides by.
constexpr int32_t width = 1920;
constexpr int32_t height = 1080;

// Owns both pixel buffers; the bitmaps point into them, so the vectors must not grow after
// construction. Rows are drawn from the start of `in` with a pitch of 4*w bytes and seed 2024.
struct BenchFrames {
    std::vector<uint32_t> in, out;
    MemoryBitmap src, dst;
    BenchFrames(int32_t w, int32_t h) : in(size_t(w) * h), out(size_t(w) * h) {
        fillNaturalFrame(reinterpret_cast<uint8_t*>(in.data()), w, h, 4 * w, 2024);
        src.attach(in.data(), w, h, 4 * w);
        dst.attach(out.data(), w, h, 4 * w);
    }
};

// kIsIterationInvariantRate gives pixels*1e-9*iterations/seconds, and kInvert flips it to ns per
// pixel: 2 ms per 1920x1080 frame reads as about 0.96.
void reportPerPixel(benchmark::State& state, int64_t pixels) {
    state.counters["ns_per_pixel"] = benchmark::Counter(
        static_cast<double>(pixels) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
}

void runProcFrame(benchmark::State& state) {
    BenchFrames frames(width, height);
    InstanceData mfd{};
    FilterActivation fa{};
    fa.filter_data = &mfd;
    fa.src = &frames.src;
    fa.dst = &frames.dst;
    initProc(&fa, nullptr);
    // Set after initProc, so the argument replaces whatever initProc leaves in boost.
    mfd.boost = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        runProc(&fa, nullptr);
        // Keeps the writes to the output frame from being dropped.
        benchmark::DoNotOptimize(frames.out.data());
    }
    reportPerPixel(state, int64_t{width} * height);
}
BENCHMARK(runProcFrame)->ArgName("boost")->Arg(0)->Arg(300)->Unit(benchmark::kMillisecond);

void memcpyFrame(benchmark::State& state) {
    BenchFrames frames(width, height);
    for (auto _ : state) {
        // Four bytes per 32-bit pixel.
        std::memcpy(frames.out.data(), frames.in.data(), frames.in.size() * 4);
        benchmark::ClobberMemory();
    }
    reportPerPixel(state, int64_t{width} * height);
}
BENCHMARK(memcpyFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
