// runProc split into its stages: each histogram pass of the reference
// histogram, the analysis with the tone table, and the remapping alone with
// every kernel this processor supports and with the reference.
#include <cstring>

#include "BenchFrames.h"
#include "engine/FrameAnalysis.h"
#include "engine/PixelRemapDispatch.h"
#include "engine/ToneTable.h"
#include "host/InstanceData.h"
#include "hostkit/ReferenceHistogram.h"

namespace {

// Pass p: 0 luma over the frame, 1 luma over the centre, 2 gray over the
// frame, 3 gray over the centre; reported per pixel of the whole frame, for
// each counting (0 SSE2, 1 AVX2, 2 AVX-512).
void histogramPass(benchmark::State& state) {
    BenchFrames frames(1920, 1080, static_cast<BenchContent>(state.range(1)));
    const int pass = static_cast<int>(state.range(0));
    const CentreRect centre = centreRectangle(frames.w, frames.h);
    const bool whole = pass % 2 == 0;
    int32_t table[256];
    int count = 0;
    const HistogramPath& path = histogramPaths(count)[state.range(2)];
    if (!path.supported) {
        state.SkipWithError("this processor lacks the counting's instruction set");
        return;
    }
    state.SetLabel(path.name);
    for (auto _ : state) {
        std::memset(table, 0, sizeof table);
        referenceHistogramWith(path.count, reinterpret_cast<const uint8_t*>(frames.in.data()), frames.w, frames.h,
                               4 * frames.w, whole ? 0 : centre.x, whole ? 0 : centre.y, whole ? frames.w : centre.dx,
                               whole ? frames.h : centre.dy, table, pass / 2);
        benchmark::DoNotOptimize(table);
    }
    reportPerPixel(state, frames.pixels());
}
// The last path is the widest, which referenceHistogram uses where it runs.
BENCHMARK(histogramPass)->ArgNames({"pass", "dark", "path"})->ArgsProduct({{0, 1, 2, 3}, {0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

// The four tables of the frame as the passes left them, handed back by a
// histogram function that only copies.
struct RecordedHistograms {
    int32_t tables[4][256];
    static void replay(const void* context, int32_t, int32_t, int32_t, int32_t, int32_t* table, int type) {
        auto* self = static_cast<RecordedHistograms*>(const_cast<void*>(context));
        std::memcpy(table, self->tables[self->next], sizeof self->tables[0]);
        self->next = (self->next + 1) % 4;
        (void)type;
    }
    int next = 0;
};

void analysisAndTable(benchmark::State& state) {
    BenchFrames frames(1920, 1080, BenchContent::natural);
    RecordedHistograms recorded{};
    const CentreRect centre = centreRectangle(frames.w, frames.h);
    const uint8_t* data = reinterpret_cast<const uint8_t*>(frames.in.data());
    referenceHistogram(data, frames.w, frames.h, 4 * frames.w, 0, 0, frames.w, frames.h, recorded.tables[0], 0);
    referenceHistogram(data, frames.w, frames.h, 4 * frames.w, centre.x, centre.y, centre.dx, centre.dy,
                       recorded.tables[1], 0);
    referenceHistogram(data, frames.w, frames.h, 4 * frames.w, 0, 0, frames.w, frames.h, recorded.tables[2], 1);
    referenceHistogram(data, frames.w, frames.h, 4 * frames.w, centre.x, centre.y, centre.dx, centre.dy,
                       recorded.tables[3], 1);
    const SourceFrame src{data, frames.w, frames.h, 4 * frames.w, RecordedHistograms::replay, &recorded};
    InstanceData mfd{};
    mfd.boost = 150;
    mfd.colourWeighting = 150;
    mfd.focus = 150;
    NoiseSource noise;
    for (auto _ : state) {
        const FrameLevels levels = analyseFrame(mfd, src);
        buildToneTable(levels, mfd.grayFrame, noise);
        benchmark::DoNotOptimize(mfd.grayFrame);
    }
    reportPerPixel(state, frames.pixels());
}
BENCHMARK(analysisAndTable)->Unit(benchmark::kMicrosecond);

// The remapping alone; path -1 is the reference, others index remapPaths.
void remapFrame(benchmark::State& state) {
    BenchFrames frames(state);
    const int path = static_cast<int>(state.range(3));
    int count = 0;
    const RemapPath* paths = remapPaths(count);
    if (path >= 0 && !paths[path].supported) {
        state.SkipWithError("this processor lacks the kernel's instruction set");
        return;
    }
    state.SetLabel(path < 0 ? "reference" : paths[path].name);
    int32_t table[256];
    NoiseSource noise;
    buildToneTable(FrameLevels{0.05f, 0.45f, 0.95f, 0.5f, 0.5f}, table, noise);
    const SourceFrame src{reinterpret_cast<const uint8_t*>(frames.in.data()), frames.w, frames.h, 4 * frames.w,
                          nullptr, nullptr};
    const DestinationFrame dst{reinterpret_cast<uint8_t*>(frames.out.data())};
    for (auto _ : state) {
        if (path < 0)
            remapPixelsReference(src, dst, table, 0.5f, 0.5f, noise);
        else
            remapPixelsWith(paths[path].kernel, src, dst, table, 0.5f, 0.5f, noise);
        benchmark::DoNotOptimize(frames.out.data());
    }
    reportPerPixel(state, frames.pixels());
}
BENCHMARK(remapFrame)->ArgNames({"w", "h", "dark", "path"})
    ->ArgsProduct({{1920}, {1080}, {0, 1}, {-1, 0, 1, 2, 3, 4}})
    ->ArgsProduct({{720}, {576}, {0, 1}, {0, 1, 2, 3, 4}})
    ->Unit(benchmark::kMillisecond);

// What remapPixels runs: the chosen kernel.
void remapChosen(benchmark::State& state) {
    BenchFrames frames(state);
    state.SetLabel(chosenRemapPath().name);
    int32_t table[256];
    NoiseSource noise;
    buildToneTable(FrameLevels{0.05f, 0.45f, 0.95f, 0.5f, 0.5f}, table, noise);
    const SourceFrame src{reinterpret_cast<const uint8_t*>(frames.in.data()), frames.w, frames.h, 4 * frames.w,
                          nullptr, nullptr};
    for (auto _ : state) {
        remapPixels(src, DestinationFrame{reinterpret_cast<uint8_t*>(frames.out.data())}, table, 0.5f, 0.5f, noise);
        benchmark::DoNotOptimize(frames.out.data());
    }
    reportPerPixel(state, frames.pixels());
}
BENCHMARK(remapChosen)->Apply([](benchmark::internal::Benchmark* b) { TONQUILL_FRAME_ARGS(b); })
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
