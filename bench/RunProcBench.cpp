// The engine's cost per frame as the host sees it: runProc through the
// stand-in host (FilterInstance::run on the host's bitmaps, the source held
// while the filter reads it, so the four histograms come from one pass),
// against a memcpy of the same frame; and runProc under a host whose bitmaps
// have no operations, where the module counts the four histograms itself.
#include <cstring>
#include <string>

#include "BenchFrames.h"
#include "engine/remap/PixelRemapDispatch.h"
#include "hostkit/StandInHost.h"

namespace {

// The filter loaded into a stand-in host, one instance set up and started,
// as the host has it before its first frame.
class HostedFilter {
public:
    HostedFilter(HostIdentity identity, int32_t boost) : host_(identity), instance_(host_) {
        ready_ = host_.loadModule(error_) && instance_.create(error_) &&
                 instance_.replayConfig(boost, 150, 150, error_) && instance_.start(error_);
    }
    ~HostedFilter() {
        std::string error;
        if (ready_) instance_.end(error);
    }

    // False, with the benchmark skipped, if the filter could not be set up.
    bool ready(benchmark::State& state) {
        if (!ready_) state.SkipWithError(error_.c_str());
        return ready_;
    }
    int run(HostBitmap& src, HostBitmap& dst) { return instance_.run(src, dst); }

private:
    StandInHost host_;
    FilterInstance instance_;
    std::string error_;
    bool ready_ = false;
};

void runFrames(benchmark::State& state, BenchFrames& frames, HostedFilter& filter) {
    if (!filter.ready(state)) return;
    for (auto _ : state) {
        benchmark::DoNotOptimize(filter.run(frames.src, frames.dst));
        benchmark::DoNotOptimize(frames.out.data());
    }
    reportPerPixel(state, frames.pixels());
}

void runProcFrame(benchmark::State& state) {
    BenchFrames frames(state);
    HostedFilter filter(realHostIdentity(), 150);
    runFrames(state, frames, filter);
}
BENCHMARK(runProcFrame)->Apply([](benchmark::internal::Benchmark* b) { TONQUILL_FRAME_ARGS(b); })
    ->Unit(benchmark::kMillisecond);

void runProcBoost(benchmark::State& state) {
    BenchFrames frames(1920, 1080, FrameContent::natural);
    HostedFilter filter(realHostIdentity(), static_cast<int32_t>(state.range(0)));
    runFrames(state, frames, filter);
}
BENCHMARK(runProcBoost)->ArgName("boost")->Arg(0)->Arg(300)->Unit(benchmark::kMillisecond);

// runProc with one remapping kernel forced (path indexes remapPaths): what a
// processor that would choose that kernel pays per frame.
void runProcForcedKernel(benchmark::State& state) {
    int count = 0;
    const RemapPath* paths = remapPaths(count);
    const RemapPath& path = paths[state.range(3)];
    if (!path.runs) {
        state.SkipWithError("this processor lacks the kernel's instruction set");
        return;
    }
    state.SetLabel(path.name);
    const RemapPath& chosen = chosenRemapPath();
    forceRemapPath(path);
    BenchFrames frames(state);
    HostedFilter filter(realHostIdentity(), 150);
    runFrames(state, frames, filter);
    forceRemapPath(chosen);
}
BENCHMARK(runProcForcedKernel)->ArgNames({"w", "h", "dark", "path"})
    ->ArgsProduct({{1920}, {1080}, {0, 1}, {0, 1, 2, 3, 4, 5}})
    ->Unit(benchmark::kMillisecond);

// The other kind of loader: the module counts the four histograms itself,
// in one pass.
void runProcWithoutBitmapOperations(benchmark::State& state) {
    BenchFrames frames(state);
    HostedFilter filter(hostWithoutBitmapOperations(), 150);
    runFrames(state, frames, filter);
}
BENCHMARK(runProcWithoutBitmapOperations)
    ->Apply([](benchmark::internal::Benchmark* b) { TONQUILL_FRAME_ARGS(b); })
    ->Unit(benchmark::kMillisecond);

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
