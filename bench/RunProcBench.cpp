// The engine's cost per frame as the host sees it: runProc with the reference
// histogram's four passes, against a memcpy of the same frame.
#include <cstring>

#include "BenchFrames.h"
#include "engine/RunProc.h"
#include "host/InstanceData.h"

namespace {

void runProcFrame(benchmark::State& state) {
    BenchFrames frames(state);
    InstanceData mfd{};
    FilterActivation fa{};
    fa.filter_data = &mfd;
    fa.src = &frames.src;
    fa.dst = &frames.dst;
    initProc(&fa, nullptr);
    mfd.boost = 150;
    for (auto _ : state) {
        runProc(&fa, nullptr);
        benchmark::DoNotOptimize(frames.out.data());
    }
    reportPerPixel(state, frames.pixels());
}
BENCHMARK(runProcFrame)->Apply([](benchmark::internal::Benchmark* b) { TONQUILL_FRAME_ARGS(b); })
    ->Unit(benchmark::kMillisecond);

void runProcBoost(benchmark::State& state) {
    BenchFrames frames(1920, 1080, BenchContent::natural);
    InstanceData mfd{};
    FilterActivation fa{};
    fa.filter_data = &mfd;
    fa.src = &frames.src;
    fa.dst = &frames.dst;
    initProc(&fa, nullptr);
    mfd.boost = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        runProc(&fa, nullptr);
        benchmark::DoNotOptimize(frames.out.data());
    }
    reportPerPixel(state, frames.pixels());
}
BENCHMARK(runProcBoost)->ArgName("boost")->Arg(0)->Arg(300)->Unit(benchmark::kMillisecond);

void memcpyFrame(benchmark::State& state) {
    BenchFrames frames(state);
    for (auto _ : state) {
        std::memcpy(frames.out.data(), frames.in.data(), frames.in.size() * 4);
        benchmark::ClobberMemory();
    }
    reportPerPixel(state, frames.pixels());
}
BENCHMARK(memcpyFrame)->Apply([](benchmark::internal::Benchmark* b) { TONQUILL_FRAME_ARGS(b); })
    ->Unit(benchmark::kMillisecond);

}  // namespace
