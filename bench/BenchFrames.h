// Frames shared by the engine benchmarks: synthetic content of a given size
// as the host holds it (bottom-up: the image's bottom row first in memory,
// the same picture that synthetic_clip writes as its first frame), and the
// ns-per-pixel counter every figure uses.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hostkit/HostBitmap.h"
#include "hostkit/SyntheticFrames.h"

// Benchmark arguments: width, height, content (0 natural, 1 dark).
#define TONQUILL_FRAME_ARGS(b)                                                                  \
    (b)->ArgNames({"w", "h", "dark"})->Args({1920, 1080, 0})->Args({1920, 1080, 1})->Args({720, 576, 0}) \
        ->Args({720, 576, 1})

// The content argument: 0 natural, 1 dark.
inline FrameContent contentArgument(int64_t dark) { return dark ? FrameContent::dark : FrameContent::natural; }

struct BenchFrames {
    int32_t w, h;
    std::vector<uint32_t> in, out;
    // The host's bitmaps over `in` and `out`.
    HostBitmap src, dst;

    BenchFrames(int32_t width, int32_t height, FrameContent content)
        : w(width), h(height), in(size_t(width) * height), out(size_t(width) * height) {
        // Drawn from the image's top row, which is the last row in memory.
        uint8_t* topRow = reinterpret_cast<uint8_t*>(in.data()) + (ptrdiff_t{h} - 1) * 4 * w;
        fillFrame(content, topRow, w, h, -4 * ptrdiff_t{w}, 2024);
        src.attach(in.data(), w, h, 4 * w);
        dst.attach(out.data(), w, h, 4 * w);
    }

    explicit BenchFrames(const benchmark::State& state)
        : BenchFrames(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)),
                      contentArgument(state.range(2))) {}

    const uint8_t* bottomRow() const { return reinterpret_cast<const uint8_t*>(in.data()); }
    int64_t pixels() const { return int64_t{w} * h; }
};

inline void reportPerPixel(benchmark::State& state, int64_t pixels) {
    state.counters["ns_per_pixel"] = benchmark::Counter(
        static_cast<double>(pixels) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
