// runProc split into its stages: the four histograms in one pass, as the
// stand-in host answers them while it holds the frame (and as the module
// counts them itself for a host whose bitmaps have no operations), and as
// four plain passes; the analysis with the tone table; and the remapping
// alone with every kernel this processor supports and with the reference.
#include <cstring>

#include "BenchFrames.h"
#include "engine/FrameAnalysis.h"
#include "engine/HostHistogram.h"
#include "engine/remap/PixelRemapDispatch.h"
#include "engine/ToneTable.h"
#include "host/InstanceData.h"

namespace {

// The filter's four requests, in its order: luma over the frame and the
// centre, then gray over the frame and the centre.
struct HistogramRequest {
    int32_t x, y, dx, dy;
    int type;
};

void requestsOf(int32_t w, int32_t h, HistogramRequest (&requests)[4]) {
    const CentreRect centre = centreRectangle(w, h);
    requests[0] = {0, 0, w, h, histogramLuma};
    requests[1] = {centre.x, centre.y, centre.dx, centre.dy, histogramLuma};
    requests[2] = {0, 0, w, h, histogramGray};
    requests[3] = {centre.x, centre.y, centre.dx, centre.dy, histogramGray};
}

// The stand-in host's answers during one run: the source held, the four
// requests made of its bitmap; the first counts the frame in one pass.
// Reported per pixel of the frame.
void hostHistograms(benchmark::State& state) {
    BenchFrames frames(state);
    HistogramRequest requests[4];
    requestsOf(frames.w, frames.h, requests);
    const VFBitmap& bitmap = frames.src;  // as the module sees it
    int32_t tables[4][256];
    for (auto _ : state) {
        frames.src.holdPixels();
        for (int i = 0; i < 4; ++i) {
            const HistogramRequest& r = requests[i];
            std::memset(tables[i], 0, sizeof tables[i]);
            bitmap.Histogram(r.x, r.y, r.dx, r.dy, tables[i], r.type);
        }
        frames.src.releasePixels();
        benchmark::DoNotOptimize(tables);
    }
    reportPerPixel(state, frames.pixels());
}
BENCHMARK(hostHistograms)->Apply([](benchmark::internal::Benchmark* b) { TONQUILL_FRAME_ARGS(b); })
    ->Unit(benchmark::kMicrosecond);

// The same four tables counted plainly, one pass per request, as the host's
// Histogram defines them.
void plainHistograms(benchmark::State& state) {
    BenchFrames frames(state);
    HistogramRequest requests[4];
    requestsOf(frames.w, frames.h, requests);
    int32_t tables[4][256];
    for (auto _ : state) {
        for (int i = 0; i < 4; ++i) {
            const HistogramRequest& r = requests[i];
            std::memset(tables[i], 0, sizeof tables[i]);
            countHostHistogram(frames.bottomRow(), frames.w, frames.h, 4 * frames.w, r.x, r.y, r.dx, r.dy,
                               tables[i], r.type);
        }
        benchmark::DoNotOptimize(tables);
    }
    reportPerPixel(state, frames.pixels());
}
BENCHMARK(plainHistograms)->Apply([](benchmark::internal::Benchmark* b) { TONQUILL_FRAME_ARGS(b); })
    ->Unit(benchmark::kMicrosecond);

// One of those plain passes on its own (0 luma over the frame, 1 luma over
// the centre, 2 gray over the frame, 3 gray over the centre), reported per
// pixel of the whole frame.
void plainHistogramPass(benchmark::State& state) {
    BenchFrames frames(1920, 1080, contentArgument(state.range(1)));
    HistogramRequest requests[4];
    requestsOf(frames.w, frames.h, requests);
    const HistogramRequest& r = requests[state.range(0)];
    int32_t table[256];
    for (auto _ : state) {
        std::memset(table, 0, sizeof table);
        countHostHistogram(frames.bottomRow(), frames.w, frames.h, 4 * frames.w, r.x, r.y, r.dx, r.dy, table,
                           r.type);
        benchmark::DoNotOptimize(table);
    }
    reportPerPixel(state, frames.pixels());
}
BENCHMARK(plainHistogramPass)->ArgNames({"pass", "dark"})->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The four tables of the frame as the host counted them, handed back by a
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
    BenchFrames frames(1920, 1080, FrameContent::natural);
    RecordedHistograms recorded{};
    HistogramRequest requests[4];
    requestsOf(frames.w, frames.h, requests);
    const uint8_t* data = frames.bottomRow();
    for (int i = 0; i < 4; ++i) {
        const HistogramRequest& r = requests[i];
        countHostHistogram(data, frames.w, frames.h, 4 * frames.w, r.x, r.y, r.dx, r.dy, recorded.tables[i],
                           r.type);
    }
    const SourceFrame src{data, frames.w, frames.h, 4 * frames.w, RecordedHistograms::replay, &recorded};
    InstanceData record{};
    record.boost = 150;
    record.colourWeighting = 150;
    record.focus = 150;
    NoiseSource noise;
    for (auto _ : state) {
        const FrameLevels levels = analyseFrame(record, src);
        buildToneTable(levels, record.grayFrame, noise);
        benchmark::DoNotOptimize(record.grayFrame);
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
    if (path >= 0 && !paths[path].runs) {
        state.SkipWithError("this processor lacks the kernel's instruction set");
        return;
    }
    state.SetLabel(path < 0 ? "reference" : paths[path].name);
    int32_t table[256];
    NoiseSource noise;
    buildToneTable(FrameLevels{0.05f, 0.45f, 0.95f, 0.5f, 0.5f}, table, noise);
    const SourceFrame src{frames.bottomRow(), frames.w, frames.h, 4 * frames.w, nullptr, nullptr};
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
    ->ArgsProduct({{1920}, {1080}, {0, 1}, {-1, 0, 1, 2, 3, 4, 5}})
    ->ArgsProduct({{720}, {576}, {0, 1}, {0, 1, 2, 3, 4, 5}})
    ->Unit(benchmark::kMillisecond);

// What remapPixels runs: the chosen kernel.
void remapChosen(benchmark::State& state) {
    BenchFrames frames(state);
    state.SetLabel(chosenRemapPath().name);
    int32_t table[256];
    NoiseSource noise;
    buildToneTable(FrameLevels{0.05f, 0.45f, 0.95f, 0.5f, 0.5f}, table, noise);
    const SourceFrame src{frames.bottomRow(), frames.w, frames.h, 4 * frames.w, nullptr, nullptr};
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
