// Frames shared by the engine benchmarks: synthetic content of a given size
// as the host hands it over, and the ns-per-pixel counter every figure uses.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "hostkit/MemoryBitmap.h"
#include "hostkit/SyntheticFrames.h"

enum class BenchContent : int { natural = 0, dark = 1 };

// Benchmark arguments: width, height, content (0 natural, 1 dark).
#define TONQUILL_FRAME_ARGS(b)                                                                  \
    (b)->ArgNames({"w", "h", "dark"})->Args({1920, 1080, 0})->Args({1920, 1080, 1})->Args({720, 576, 0}) \
        ->Args({720, 576, 1})

struct BenchFrames {
    int32_t w, h;
    std::vector<uint32_t> in, out;
    MemoryBitmap src, dst;

    BenchFrames(int32_t width, int32_t height, BenchContent content)
        : w(width), h(height), in(size_t(width) * height), out(size_t(width) * height) {
        uint8_t* bytes = reinterpret_cast<uint8_t*>(in.data());
        if (content == BenchContent::dark)
            fillDarkFrame(bytes, w, h, 4 * w, 2024);
        else
            fillNaturalFrame(bytes, w, h, 4 * w, 2024);
        src.attach(in.data(), w, h, 4 * w);
        dst.attach(out.data(), w, h, 4 * w);
    }

    explicit BenchFrames(const benchmark::State& state)
        : BenchFrames(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)),
                      static_cast<BenchContent>(state.range(2))) {}

    int64_t pixels() const { return int64_t{w} * h; }
};

inline void reportPerPixel(benchmark::State& state, int64_t pixels) {
    state.counters["ns_per_pixel"] = benchmark::Counter(
        static_cast<double>(pixels) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
