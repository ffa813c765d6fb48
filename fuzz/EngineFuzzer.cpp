// Fuzz target for the level engine: runProc as the host calls it, and the
// tone table and the pixel remapping on their own, on frames and values that
// no well-behaved host or script would give. Frames sit in heap buffers of
// exactly the bytes they span, so AddressSanitizer sees any access outside.
//
// Input: a mode byte, then the mode's fields (make_seeds.py writes them):
//   0 runProc:         geometry, boost, colourWeighting, focus, noise state, pixels
//   1 buildToneTable:  shadow, mid and highlight levels, noise state
//   2 remapping:       geometry, luma and gray weights, noise state, table, pixels
//                      (the reference and every kernel this processor runs)
// where geometry is width, height (each cut to at most 64, any value below)
// and the row padding in bytes, and the pixels are the rest of the input.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/LevelEngine.h"
#include "engine/PixelRemapDispatch.h"
#include "engine/RunProc.h"
#include "fuzz/FuzzInput.h"
#include "host/InstanceData.h"
#include "hostkit/MemoryBitmap.h"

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

int runHost(InstanceData& mfd, FuzzFrame& source, FuzzFrame& destination) {
    MemoryBitmap src(source.bytes.get(), source.w, source.h, source.pitch);
    MemoryBitmap dst(destination.bytes.get(), destination.w, destination.h, destination.pitch);
    FilterActivation fa{};
    fa.filter_data = &mfd;
    fa.src = &src;
    fa.dst = &dst;
    return runProc(&fa, nullptr);
}

std::unique_ptr<InstanceData> recordWithLeftovers(int32_t boost, int32_t colourWeighting, int32_t focus,
                                                  uint8_t leftover) {
    std::unique_ptr<InstanceData> mfd(new InstanceData);
    std::memset(mfd.get(), leftover, sizeof(InstanceData));
    mfd->preview = nullptr;
    mfd->boost = boost;
    mfd->colourWeighting = colourWeighting;
    mfd->focus = focus;
    return mfd;
}

void fuzzRunProc(FuzzInput& in) {
    FuzzFrame source = readGeometry(in);
    const int32_t boost = in.edgyInteger();
    const int32_t colourWeighting = in.edgyInteger();
    const int32_t focus = in.edgyInteger();
    const uint32_t start = in.word();
    in.fillWithRest(source.bytes.get(), source.size);
    const FuzzFrame original = source;
    NoiseSource& noise = NoiseSource::forThisThread();

    // Into a separate destination.
    FuzzFrame separate = source;
    auto mfd = recordWithLeftovers(boost, colourWeighting, focus, 0xC3);
    noise.setState(start);
    require(runHost(*mfd, source, separate) == 0, "runProc returns 0");
    const uint32_t end = noise.state();
    requireSameFrame(source, original, "source left as it was");
    requireWrittenPixelsOnly(original, separate);
    requireDraws(start, end, separate, 256);
    require(mfd->boost == boost && mfd->colourWeighting == colourWeighting && mfd->focus == focus,
            "settings left as they were");

    // In place, from the same noise state, with other leftovers in the
    // record's tables: exactly the same result.
    FuzzFrame inPlace = original;
    auto other = recordWithLeftovers(boost, colourWeighting, focus, 0x5A);
    noise.setState(start);
    require(runHost(*other, inPlace, inPlace) == 0, "runProc returns 0 in place");
    requireSameFrame(inPlace, separate, "in place gives the separate result");
    require(noise.state() == end, "in place makes the same draws");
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
    const float lumaWeight = in.edgyFloat();
    const float grayWeight = in.edgyFloat();
    const uint32_t start = in.word();
    std::unique_ptr<int32_t[]> table(new int32_t[256]);
    if (in.byte() & 1) {
        for (int i = 0; i < 256; ++i) table[i] = in.edgyInteger();
    } else {
        std::fill(table.get(), table.get() + 256, in.edgyInteger());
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
        if (!paths[p].supported) continue;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    switch (in.byte() % 3) {
        case 0: fuzzRunProc(in); break;
        case 1: fuzzToneTable(in); break;
        default: fuzzRemapPixels(in); break;
    }
    return 0;
}
