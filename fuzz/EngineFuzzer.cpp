// Fuzz target for the level engine: runProc as the host calls it, the
// host's histograms as the stand-in host answers them, and the tone table and
// the pixel remapping on their own, on frames and values that no
// well-behaved host or script would give. Frames sit in heap buffers of
// exactly the bytes they span, so AddressSanitizer sees any access outside.
//
// Input: a mode byte, then the mode's fields (make_seeds.py writes them):
//   0 runProc:         geometry, boost, colourWeighting, focus, noise state, pixels
//                      (through the stand-in host as the real host, separate and
//                      in place, and as a host whose bitmaps have no operations)
//   1 buildToneTable:  shadow, mid and highlight levels, noise state
//   2 remapping:       geometry, luma and gray weights, noise state, table kind
//                      (one entry, any entries, or simple gains with their own
//                      weights) and its fields, pixels
//                      (the reference and every kernel this processor runs)
//   3 host histograms: geometry, request count (at most 16), the requests,
//                      a byte that changes the pixels between the host's runs,
//                      pixels; each request is a kind (whole frame, centre
//                      rectangle or any rectangle), a type byte, four integers
//                      (offsets from the whole frame or the centre, or the
//                      rectangle itself) and a word that fills the table
// where geometry is width, height (each cut to at most 64, any value below)
// and the row padding in bytes, and the pixels are the rest of the input.
// Frames are the host's: the first row in memory is the image's bottom row.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/FrameAnalysis.h"
#include "engine/HostHistogram.h"
#include "engine/LevelEngine.h"
#include "engine/remap/PixelRemapDispatch.h"
#include "fuzz/FuzzInput.h"
#include "host/InstanceData.h"
#include "hostkit/HostBitmap.h"
#include "hostkit/StandInHost.h"

namespace {

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "engine fuzz check failed: %s\n", what);
    std::abort();
}

constexpr int32_t largestSide = 64;

// A frame's geometry and its pixels in a buffer of exactly the bytes that the
// rows span: the last row ends at its last pixel, without padding.
struct FuzzFrame {
    int32_t w = 0, h = 0, pitch = 0;
    size_t size = 0;
    std::unique_ptr<uint8_t[]> bytes;

    FuzzFrame() = default;
    FuzzFrame(FuzzFrame&&) = default;
    // A copy has a buffer of its own, of the same exact size.
    FuzzFrame(const FuzzFrame& o)
        : w(o.w), h(o.h), pitch(o.pitch), size(o.size), bytes(new uint8_t[o.size]) {
        std::copy(o.bytes.get(), o.bytes.get() + size, bytes.get());
    }

    bool hasPixels() const { return w > 0 && h > 0; }
    bool isPadding(size_t offset) const {
        return offset % static_cast<size_t>(pitch) >= 4 * static_cast<size_t>(w);
    }
};

int32_t side(int32_t value) { return value > largestSide ? value % (largestSide + 1) : value; }

FuzzFrame readGeometry(FuzzInput& in) {
    FuzzFrame frame;
    frame.w = side(in.edgyInteger());
    frame.h = side(in.edgyInteger());
    frame.pitch = 4 * std::max(frame.w, 0) + in.byte();
    if (frame.hasPixels()) {
        frame.size = static_cast<size_t>(frame.h - 1) * static_cast<size_t>(frame.pitch) + 4 * static_cast<size_t>(frame.w);
    }
    frame.bytes.reset(new uint8_t[frame.size]);
    return frame;
}

// How many draws lead from state `from` to state `to`, if within `most`.
long drawsBetween(uint32_t from, uint32_t to, long most) {
    NoiseSource walker(from);
    for (long n = 0; n <= most; ++n) {
        if (walker.state() == to) return n;
        walker.draw();
    }
    return -1;
}

// Three draws per pixel, six for the darkest ones, after `tableDraws`.
void requireDraws(uint32_t from, uint32_t to, const FuzzFrame& frame, long tableDraws) {
    const long pixels = frame.hasPixels() ? static_cast<long>(frame.w) * frame.h : 0;
    const long draws = drawsBetween(from, to, tableDraws + 6 * pixels);
    require(draws >= tableDraws + 3 * pixels, "draws: three to six per pixel after the table's");
}

// The destination after a run into a separate buffer that began as a copy of
// the source: every pixel's unused byte is 0 and the padding is untouched.
void requireWrittenPixelsOnly(const FuzzFrame& source, const FuzzFrame& result) {
    for (size_t offset = 0; offset < result.size; ++offset) {
        if (result.isPadding(offset)) {
            require(result.bytes[offset] == source.bytes[offset], "row padding left as it was");
        } else if (offset % static_cast<size_t>(result.pitch) % 4 == 3) {
            require(result.bytes[offset] == 0, "unused byte of every pixel written as 0");
        }
    }
}

void requireSameFrame(const FuzzFrame& a, const FuzzFrame& b, const char* what) {
    require(a.size == b.size && std::equal(a.bytes.get(), a.bytes.get() + a.size, b.bytes.get()), what);
}

// ---------------------------------------------------------------------------

struct Settings {
    int32_t boost, colourWeighting, focus;
};

// An instance of the filter in `host`, its record first filled with
// `leftover`, configured through its script function and started.
std::unique_ptr<FilterInstance> startedInstance(StandInHost& host, uint8_t leftover,
                                                const Settings& settings) {
    std::unique_ptr<FilterInstance> instance(new FilterInstance(host, leftover));
    std::string error;
    require(instance->create(error), "the instance is created");
    require(instance->replayConfig(settings.boost, settings.colourWeighting, settings.focus, error),
            "Config is replayed");
    require(instance->start(error), "the instance starts");
    return instance;
}

void requireSettingsKept(FilterInstance& instance, const Settings& settings) {
    const InstanceData* record = instance.record();
    require(record && record->boost == settings.boost && record->colourWeighting == settings.colourWeighting &&
                record->focus == settings.focus,
            "settings left as they were");
}

// The frame through the stand-in host of the given kind, from noise state
// `start`: into a separate destination that begins as a copy of the source,
// then in place (one bitmap as source and destination) in another instance
// with other leftovers in its record's tables, which must give exactly the
// same result. Returns the result; `end` is the noise state after it.
FuzzFrame runThroughHost(HostIdentity identity, const FuzzFrame& original, const Settings& settings,
                         uint32_t start, uint32_t& end) {
    StandInHost host(identity);
    std::string error;
    require(host.loadModule(error), "the stand-in host loads the module");
    NoiseSource& noise = NoiseSource::forThisThread();

    FuzzFrame source = original;
    FuzzFrame separate = original;
    {
        std::unique_ptr<FilterInstance> instance = startedInstance(host, 0xC3, settings);
        HostBitmap src(source.bytes.get(), source.w, source.h, source.pitch);
        HostBitmap dst(separate.bytes.get(), separate.w, separate.h, separate.pitch);
        noise.setState(start);
        require(instance->run(src, dst) == 0, "runProc returns 0");
        end = noise.state();
        requireSameFrame(source, original, "source left as it was");
        requireWrittenPixelsOnly(original, separate);
        requireDraws(start, end, separate, 256);
        requireSettingsKept(*instance, settings);
        require(instance->end(error), "the instance ends");
    }
    {
        std::unique_ptr<FilterInstance> instance = startedInstance(host, 0x5A, settings);
        FuzzFrame inPlace = original;
        HostBitmap self(inPlace.bytes.get(), inPlace.w, inPlace.h, inPlace.pitch);
        noise.setState(start);
        require(instance->run(self, self) == 0, "runProc returns 0 in place");
        requireSameFrame(inPlace, separate, "in place gives the separate result");
        require(noise.state() == end, "in place makes the same draws");
        requireSettingsKept(*instance, settings);
        require(instance->end(error), "the instance ends");
    }
    return separate;
}

void fuzzRunProc(FuzzInput& in) {
    FuzzFrame source = readGeometry(in);
    Settings settings{};
    settings.boost = in.edgyInteger();
    settings.colourWeighting = in.edgyInteger();
    settings.focus = in.edgyInteger();
    const uint32_t start = in.word();
    in.fillWithRest(source.bytes.get(), source.size);

    // The real host answers the four histograms from its bitmaps; a host
    // without bitmap operations leaves the module to count them itself.
    // Both must give the same bytes and the same draws.
    uint32_t end = 0, otherEnd = 0;
    const FuzzFrame result = runThroughHost(realHostIdentity(), source, settings, start, end);
    const FuzzFrame other = runThroughHost(hostWithoutBitmapOperations(), source, settings, start, otherEnd);
    requireSameFrame(other, result, "a host without bitmap operations gives the real host's bytes");
    require(otherEnd == end, "a host without bitmap operations makes the real host's draws");
}

void fuzzToneTable(FuzzInput& in) {
    FrameLevels levels{};
    levels.shadowLevel = in.edgyFloat();
    levels.midLevel = in.edgyFloat();
    levels.highlightLevel = in.edgyFloat();
    const uint32_t start = in.word();

    // Exactly the table's 256 entries, so that any write past them is seen.
    std::unique_ptr<int32_t[]> table(new int32_t[256]);
    NoiseSource noise(start);
    buildToneTable(levels, table.get(), noise);
    NoiseSource expected(start);
    for (int i = 0; i < 256; ++i) expected.draw();
    require(noise.state() == expected.state(), "exactly 256 draws per table");
    // Whenever entry 0 lies in the shadow range it keeps brightness 0.
    if (static_cast<double>(levels.shadowLevel) * static_cast<double>(toneScale) >= 1.0) {
        require(table[0] == 0, "entry 0 below the shadow level is 0");
    }
}

void noHistogram(const void*, int32_t, int32_t, int32_t, int32_t, int32_t*, int) {
    require(false, "remapPixels takes no histogram");
}

// Every kernel that this processor runs, into a separate buffer and in
// place, must give the reference's bytes and noise state.
void fuzzRemapPixels(FuzzInput& in) {
    FuzzFrame source = readGeometry(in);
    float lumaWeight = in.edgyFloat();
    float grayWeight = in.edgyFloat();
    const uint32_t start = in.word();
    std::unique_ptr<int32_t[]> table(new int32_t[256]);
    switch (in.byte() % 3) {
        case 0: std::fill(table.get(), table.get() + 256, in.edgyInteger()); break;
        case 1:
            for (int i = 0; i < 256; ++i) table[i] = in.edgyInteger();
            break;
        default: {
            // Whole and simple fractional gains, entry 0 near 0 and weights
            // that are simple fractions within 0..1: products, sums and
            // indices that land on or beside integers, where single
            // precision must notice that it cannot decide.
            static constexpr float weights[][2] = {{0.5f, 0.5f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {0.25f, 0.75f},
                                                   {0.333333343f, 0.666666627f}, {0.666666627f, 0.333333343f}};
            const auto& pair = weights[in.byte() % (sizeof weights / sizeof weights[0])];
            lumaWeight = pair[0];
            grayWeight = pair[1];
            const int numerator = 1 + in.byte() % 8, denominator = 1 + in.byte() % 4;
            const int offset = static_cast<int8_t>(in.byte()) % 4;
            table[0] = static_cast<int32_t>(in.byte() % 3) - 1;
            for (int i = 1; i < 256; ++i) table[i] = i * numerator / denominator + offset;
        }
    }
    in.fillWithRest(source.bytes.get(), source.size);
    const FuzzFrame original = source;

    FuzzFrame reference = source;
    const SourceFrame src{source.bytes.get(), source.w, source.h, source.pitch, noHistogram, nullptr};
    NoiseSource noise(start);
    remapPixelsReference(src, DestinationFrame{reference.bytes.get()}, table.get(), lumaWeight, grayWeight,
                         noise);
    const uint32_t end = noise.state();
    requireSameFrame(source, original, "source left as it was");
    requireWrittenPixelsOnly(original, reference);
    requireDraws(start, end, reference, 0);

    int pathCount = 0;
    const RemapPath* paths = remapPaths(pathCount);
    for (int p = 0; p < pathCount; ++p) {
        if (!paths[p].runs) continue;
        FuzzFrame separate = original;
        noise.setState(start);
        remapPixelsWith(paths[p].kernel, src, DestinationFrame{separate.bytes.get()}, table.get(), lumaWeight,
                        grayWeight, noise);
        requireSameFrame(source, original, "source left as it was by a kernel");
        requireSameFrame(separate, reference, "a kernel gives the reference's bytes");
        require(noise.state() == end, "a kernel makes the reference's draws");

        FuzzFrame inPlace = original;
        const SourceFrame self{inPlace.bytes.get(), inPlace.w, inPlace.h, inPlace.pitch, noHistogram, nullptr};
        noise.setState(start);
        remapPixelsWith(paths[p].kernel, self, DestinationFrame{inPlace.bytes.get()}, table.get(), lumaWeight,
                        grayWeight, noise);
        requireSameFrame(inPlace, reference, "a kernel in place gives the reference's bytes");
        require(noise.state() == end, "a kernel in place makes the reference's draws");
    }
}

// ---------------------------------------------------------------------------

struct HistogramRequest {
    int32_t x, y, dx, dy;
    int type;
    uint32_t fill;
};

// base + by, wrapping round as the host's 32-bit arithmetic would.
int32_t offset(int32_t base, int32_t by) {
    return static_cast<int32_t>(static_cast<uint32_t>(base) + static_cast<uint32_t>(by));
}

HistogramRequest readRequest(FuzzInput& in, const FuzzFrame& frame) {
    const uint8_t kind = in.byte() % 3;
    HistogramRequest r{};
    r.type = static_cast<int8_t>(in.byte());
    const int32_t a = in.edgyInteger(), b = in.edgyInteger(), c = in.edgyInteger(), d = in.edgyInteger();
    r.fill = in.word();
    if (kind == 2) {
        r.x = a;
        r.y = b;
        r.dx = c;
        r.dy = d;
        return r;
    }
    // The whole frame or the centre rectangle that the filter asks for,
    // moved or resized by the four integers.
    CentreRect base{0, 0, frame.w, frame.h};
    if (kind == 1) base = centreRectangle(frame.w, frame.h);
    r.x = offset(base.x, a);
    r.y = offset(base.y, b);
    r.dx = offset(base.dx, c);
    r.dy = offset(base.dy, d);
    return r;
}

// Every request of `bitmap` against the host's counting on the same pixels,
// into tables of exactly 256 entries that already hold counts.
void requireHostCounts(const HostBitmap& bitmap, const FuzzFrame& frame,
                       const std::vector<HistogramRequest>& requests, const char* what) {
    const VFBitmap& asTheFilterSeesIt = bitmap;
    std::unique_ptr<int32_t[]> answered(new int32_t[256]), counted(new int32_t[256]);
    for (const HistogramRequest& r : requests) {
        for (int level = 0; level < 256; ++level) {
            const uint32_t held = r.fill + 0x9E3779B9u * static_cast<uint32_t>(level);
            answered[level] = counted[level] = static_cast<int32_t>(held);
        }
        const bool answeredResult = asTheFilterSeesIt.Histogram(r.x, r.y, r.dx, r.dy, answered.get(), r.type);
        const bool countedResult = countHostHistogram(frame.bytes.get(), frame.w, frame.h, frame.pitch, r.x,
                                                      r.y, r.dx, r.dy, counted.get(), r.type);
        require(answeredResult == countedResult, what);
        require(std::equal(answered.get(), answered.get() + 256, counted.get()), what);
    }
}

// The host's bitmap while held for a run (the first request counts the
// frame and the centre in one pass) and after: every answer is the host's
// counting, for any rectangle and type, also once the pixels have changed.
void fuzzHostHistogram(FuzzInput& in) {
    FuzzFrame frame = readGeometry(in);
    std::vector<HistogramRequest> requests(in.byte() % 17);
    for (HistogramRequest& r : requests) r = readRequest(in, frame);
    const uint8_t change = in.byte();
    in.fillWithRest(frame.bytes.get(), frame.size);

    HostBitmap bitmap(frame.bytes.get(), frame.w, frame.h, frame.pitch);
    bitmap.holdPixels();
    requireHostCounts(bitmap, frame, requests, "a held bitmap answers with the host's counts");
    bitmap.releasePixels();
    // The host's next frame in the same buffer.
    for (size_t i = 0; i < frame.size; ++i) frame.bytes[i] = static_cast<uint8_t>(frame.bytes[i] ^ change);
    requireHostCounts(bitmap, frame, requests, "a released bitmap counts its pixels as they are now");
    bitmap.holdPixels();
    requireHostCounts(bitmap, frame, requests, "a bitmap held again counts its pixels afresh");
    bitmap.releasePixels();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    switch (in.byte() % 4) {
        case 0: fuzzRunProc(in); break;
        case 1: fuzzToneTable(in); break;
        case 2: fuzzRemapPixels(in); break;
        default: fuzzHostHistogram(in); break;
    }
    return 0;
}
