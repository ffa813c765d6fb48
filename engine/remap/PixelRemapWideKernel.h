// The single-precision block scheme: sixteen pixels per block, computed in
// float lanes, with exact double lanes where floats cannot decide. Included,
// like PixelRemapKernel.h, by a kernel file built for its own instruction set,
// which supplies a few helpers.
//
// Why float is enough almost always: the output bytes depend on the double
// values only through truncations (luma, gray, the index, the three products)
// and the limits at 0 and 255. Where the float value of each lies farther than
// `nearInteger` from every integer, its double value truncates alike, and the
// block's bytes are exactly the reference's. Where one lies nearer, that
// stage (the indices, or the outputs) is computed again in double lanes with
// the reference's operations. The bound, with u = 2^-24:
//  - dithered red and green are computed exactly (see ditheredScaled), blue
//    with one rounding, |error| <= 255.5 u;
//  - gray: two sums, one third rounded to float and the product, every
//    factor (1 + e) with |e| <= u, so |error| <= 255.5 ((1 + u)^5 - 1)
//    < 7.7e-5; luma in the same way < 6.2e-5; the index sum from the exact
//    integer luma and gray, two products and a sum below 512, < 1020 u
//    (6.1e-5); a product below 256 with its gain rounded to float
//    < 256 ((1 + u)^3 - 1) < 4.6e-5. The double values' own rounding adds
//    less than 1e-12.
// All of these are well below nearInteger = 2^-13 (1.22e-4).
#pragma once

#include "engine/remap/PixelRemapKernel.h"

namespace {

constexpr int widePixels = 16;

typedef int32_t WideInts __attribute__((vector_size(64)));
typedef uint32_t WideStates __attribute__((vector_size(64)));
typedef float WideFloats __attribute__((vector_size(64)));

constexpr BlockJumps<widePixels> wideJumps{};

// The jump to the first draw of a pixel that starts `slot` times three draws
// into the block (lane j behind m index-0 pixels starts at slot j + m), for
// slots 0..31, in two vectors of sixteen.
struct SlotJumps {
    uint32_t multiplier[2][widePixels], increment[2][widePixels];
    constexpr SlotJumps() : multiplier{}, increment{} {
        for (int slot = 0; slot < 2 * widePixels; ++slot) {
            multiplier[slot / widePixels][slot % widePixels] = noiseJump(3u * slot + 1u).multiplier;
            increment[slot / widePixels][slot % widePixels] = noiseJump(3u * slot + 1u).increment;
        }
    }
};
constexpr SlotJumps slotJumps{};

// For every byte of lane bits: byte j holds how many of the bits below bit j
// are set.
struct BitsBelow {
    uint64_t of[256];
    constexpr BitsBelow() : of{} {
        for (int bits = 0; bits < 256; ++bits)
            for (int j = 1; j < 8; ++j)
                of[bits] |= static_cast<uint64_t>(__builtin_popcount(bits & ((1 << j) - 1))) << (8 * j);
    }
};
constexpr BitsBelow bitsBelow{};

inline WideStates wideVector(const uint32_t (&values)[widePixels]) {
    WideStates v;
    std::memcpy(&v, values, sizeof v);
    return v;
}

// Dithered values are carried scaled by 2^15 (a power of two changes no
// rounding), so that the shares, one third and the gains absorb the scale.
constexpr float unscale = 0x1p-15f;
constexpr float nearInteger = 0x1p-13f;

// gain rounded to float, x 2^-15, for every index; 0 for index 0.
struct alignas(64) ScaledGains {
    float of[256];
};

inline void buildScaledGains(const RemapJob& job, ScaledGains& gains) {
    gains.of[0] = 0.0f;
    for (int i = 1; i < 256; ++i) gains.of[i] = static_cast<float>(job.gains[i]) * unscale;
}

inline WideInts wideDraws(WideStates states) { return (WideInts)((states >> 16) & 0x7FFFu); }

// channel x 2^15 plus ditherTerm(draw) x 2^15, rounded to float once, given
// channel x 2^15 - 2^14: (channel x 2^15 - 2^14 + draw) is an integer below
// 2^23 and so exact in float, draw x 2^-15 is exact, and their sum is rounded
// once, as the reference rounds channel + ditherTerm(draw) (exact in double)
// to float.
inline WideFloats ditheredScaled(WideInts channelLessHalf, WideInts draw) {
    const WideFloats whole = __builtin_convertvector(channelLessHalf + draw, WideFloats);
    return whole + __builtin_convertvector(draw, WideFloats) * unscale;
}

// Per lane, how many of the lanes before it are set in `bits`: two bytes of
// bits from the table, the upper eight lanes behind the lower byte's count
// too.
typedef uint64_t ByteLanes __attribute__((vector_size(16)));

template <class Isa>
inline WideInts lanesBehind(unsigned bits) {
    const ByteLanes counts = {bitsBelow.of[bits & 0xFF],
                              bitsBelow.of[(bits >> 8) & 0xFF] +
                                  static_cast<uint64_t>(__builtin_popcount(bits & 0xFF)) * 0x0101010101010101ull};
    return Isa::widenedBytes(counts);
}

// Lane j of the result is lane slot[j] (0..31) of low followed by high.
inline WideStates slotLanes(WideStates low, WideStates high, WideInts slot) {
#if defined(__clang__)
    WideStates picked;
    for (int j = 0; j < widePixels; ++j) picked[j] = (slot[j] & widePixels) != 0 ? high[slot[j] & 15] : low[slot[j] & 15];
    return picked;
#else
    return __builtin_shuffle(low, high, slot);
#endif
}

// What a wide block reads besides the pixels: the weights, and the gains (in
// float, for the fast products) and entries (for the exact ones), each laid
// out for Isa::lookUp.
struct WideTables {
    ScaledGains scaledGains;
    alignas(64) int32_t entries[256];
    double lumaWeight, grayWeight;
    // The weights, both within 0..1 (the wide blocks are used only then).
    // When both are multiples of 2^-15 (0.5 and 0.5, as by default), every
    // product luma x weight and their sum (an integer below 2^24 times
    // 2^-15) are exact in float as in double; otherwise the float sum is
    // within 1020 u of the double one.
    float lumaWeightF, grayWeightF;
    bool blendExact;
};

// The exact values of one half (lanes 8 h to 8 h + 7) in double lanes, as the
// reference computes them: red and green are the float values already exact,
// blue is (blue x 2^15 - 2^14 + draw) x 2^-15 + draw x 2^-30, a sum exact in
// double.
template <class Isa>
struct ExactHalf {
    LaneDoubles red, green, blue;
    ExactHalf(WideFloats redScaled, WideFloats greenScaled, WideInts blueWhole, WideInts blueDraw, int h)
        : red(Isa::halfToDoubles(redScaled, h) * static_cast<double>(unscale)),
          green(Isa::halfToDoubles(greenScaled, h) * static_cast<double>(unscale)),
          blue(Isa::halfIntsToDoubles(blueWhole, h) * static_cast<double>(unscale) +
               Isa::halfIntsToDoubles(blueDraw, h) * 0x1p-30) {}

    LaneInts index(double lumaWeight, double grayWeight) const {
        const LaneDoubles luma = Isa::truncatedToDoubles((static_cast<double>(blueShare) * blue +
                                                          static_cast<double>(greenShare) * green) +
                                                         static_cast<double>(redShare) * red);
        const LaneDoubles gray = Isa::truncatedToDoubles(((blue + green) + red) * oneThird);
        return limitedTruncated<Isa>(luma * lumaWeight + gray * grayWeight, 255.0);
    }
    // Channel c (0 red, 1 green, 2 blue) out with the gain entry / index;
    // lanes of index 0 give a meaningless value, replaced by the caller.
    LaneInts channelOut(int c, LaneDoubles gain) const {
        const LaneDoubles& v = c == 0 ? red : c == 1 ? green : blue;
        return limitedTruncated<Isa>(v * gain, 255.0);
    }
};

// A block's channels, each as channel x 2^15 - 2^14 (see ditheredScaled).
struct WideWholes {
    WideInts red, green, blue;
    explicit WideWholes(WideInts pixels)
        : red(((pixels >> 1) & 0x7F8000) - 16384),
          green(((pixels << 7) & 0x7F8000) - 16384),
          blue(((pixels << 15) & 0x7F8000) - 16384) {}
};

// A block's dithered channels (scaled by 2^15) for the guess that exactly the
// lanes in darkBits have index 0, the block's draws starting after `state`.
struct WideDithered {
    WideFloats red, green, blue;
    WideInts blueDraw;

    template <class Isa>
    static WideDithered of(const WideWholes& whole, unsigned darkBits, uint32_t state) {
        WideStates first;
        if (darkBits == 0) {
            // Lane j starts at slot j.
            first = wideVector(slotJumps.multiplier[0]) * state + wideVector(slotJumps.increment[0]);
        } else {
            const WideInts slot =
                WideInts{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15} + lanesBehind<Isa>(darkBits);
            first = slotLanes(wideVector(slotJumps.multiplier[0]), wideVector(slotJumps.multiplier[1]), slot) * state +
                    slotLanes(wideVector(slotJumps.increment[0]), wideVector(slotJumps.increment[1]), slot);
        }
        const WideStates greenState = first * oneDraw.multiplier + oneDraw.increment;
        const WideStates blueState = greenState * oneDraw.multiplier + oneDraw.increment;
        const WideInts blueDraw = wideDraws(blueState);
        return {ditheredScaled(whole.red, wideDraws(first)), ditheredScaled(whole.green, wideDraws(greenState)),
                ditheredScaled(whole.blue, blueDraw), blueDraw};
    }

    // The exact values of lanes 8 h to 8 h + 7 in double lanes.
    template <class Isa>
    ExactHalf<Isa> exactHalf(const WideWholes& whole, int h) const {
        return ExactHalf<Isa>(red, green, whole.blue + blueDraw, blueDraw, h);
    }
};

// The brightness index in float lanes, and how near to an integer luma, gray
// or (unless exact) their blend came: the index holds where that is farther
// than nearInteger.
struct WideIndex {
    WideInts index;
    WideFloats nearest;

    template <class Isa>
    static WideIndex of(const WideTables& tables, const WideDithered& v) {
        const WideFloats luma = (v.blue * (blueShare * unscale) + v.green * (greenShare * unscale)) +
                                v.red * (redShare * unscale);
        const WideFloats gray = ((v.blue + v.green) + v.red) * (static_cast<float>(oneThird) * unscale);
        // A sum below 1 gives index 0 both ways, so its distance counts from
        // 0.5 up.
        const WideFloats blend =
            Isa::truncate(luma) * tables.lumaWeightF + Isa::truncate(gray) * tables.grayWeightF;
        WideFloats nearest = Isa::nearerToInteger(Isa::offInteger(luma), Isa::offInteger(gray));
        if (!tables.blendExact) {
            const WideFloats half = WideFloats{} + 0.5f;
            nearest = Isa::nearerToInteger(nearest, Isa::offInteger(Isa::larger(blend, half)));
        }
        const WideFloats top = WideFloats{} + 255.0f;
        return {__builtin_convertvector(Isa::smaller(blend, top), WideInts), nearest};
    }
};

// The three channels out in float lanes for the given indices, and how near
// to an integer any product came: they hold where that is farther than
// nearInteger. At or above 255.5 a channel is 255; below 1 (negative too) it
// is 0, which the saturating packs give from the truncated value.
struct WideOutputs {
    WideInts channel[3];
    WideFloats nearest;

    template <class Isa>
    static WideOutputs of(const WideTables& tables, const WideDithered& v, WideInts index) {
        const WideFloats gain = Isa::lookUp(tables.scaledGains.of, index);
        const WideFloats high = WideFloats{} + 255.5f;
        WideFloats product[3] = {v.red * gain, v.green * gain, v.blue * gain};
        for (WideFloats& p : product) p = Isa::smaller(p, high);
        WideOutputs out;
        out.nearest = Isa::nearerToInteger(Isa::nearerToInteger(Isa::offInteger(product[0]), Isa::offInteger(product[1])),
                                           Isa::offInteger(product[2]));
        for (int c = 0; c < 3; ++c) out.channel[c] = __builtin_convertvector(product[c], WideInts);
        return out;
    }

    // The pixels, the dark lanes (1, 1, 1) without a branch, which costs more
    // where a third of the pixels are black.
    template <class Isa>
    WideInts packed(unsigned darkBits) const {
        const WideInts pixels = Isa::packedPixels(channel[0], channel[1], channel[2]);
        const WideInts dark = Isa::laneMask(darkBits);
        return (pixels & ~dark) | (dark & 0x010101);
    }
};

// Sixteen pixels at `src`, entry 0 being 0 (so that every pixel of index 0
// comes out (1, 1, 1)). The values are computed in floats; where luma, gray
// or the index sum of any lane comes near an integer, the indices are
// computed again exactly, and where a product does, the outputs. The pixels
// of index 0 take three more draws, which moves the states of the lanes
// after them: the block starts from the guess that exactly the pure black
// pixels have index 0, and where it finds otherwise it takes the lanes up to
// the first wrong guess as found and computes again; each round settles at
// least one more lane.
template <class Isa>
inline void remapWideBlock(const WideTables& tables, const uint8_t* src, uint8_t* dst, uint32_t& state) {
    WideInts pixels;
    std::memcpy(&pixels, src, sizeof pixels);
    // The frames are far larger than the caches, and the blocks are quick:
    // ask for the lines 32 blocks ahead, the destination's for writing.
    // (A prefetch past a row or the frame's end touches nothing.)
    __builtin_prefetch(src + 2048);
    __builtin_prefetch(dst + 2048, 1);
    const WideWholes whole(pixels);

    // Lane masks as bits, one per lane: the pure black pixels, and those
    // taken to have index 0.
    const unsigned blackBits = Isa::zeroBits(pixels & 0xFFFFFF);
    unsigned darkBits = blackBits;
    for (;;) {
        const WideDithered v = WideDithered::of<Isa>(whole, darkBits, state);
        WideIndex found = WideIndex::of<Isa>(tables, v);
        if (Isa::atMostBits(found.nearest, nearInteger) != 0) {
            found.index = Isa::joinHalves(v.exactHalf<Isa>(whole, 0).index(tables.lumaWeight, tables.grayWeight),
                                          v.exactHalf<Isa>(whole, 1).index(tables.lumaWeight, tables.grayWeight));
        }
        const unsigned foundBits = Isa::zeroBits(found.index);
        const unsigned wrongBits = foundBits ^ darkBits;
        if (wrongBits != 0) {
            const unsigned settledBits = (2u << __builtin_ctz(wrongBits)) - 1;
            darkBits = (settledBits & foundBits) | (~settledBits & blackBits);
            continue;
        }

        WideOutputs out = WideOutputs::of<Isa>(tables, v, found.index);
        // Dark lanes' products are 0 (gain 0) and their outputs are replaced.
        if ((Isa::atMostBits(out.nearest, nearInteger) & ~darkBits) != 0) {
            // The permutes move bits: entries pass through them as floats.
            const WideInts entryOf =
                (WideInts)Isa::lookUp(reinterpret_cast<const float*>(tables.entries), found.index);
            const ExactHalf<Isa> lowHalf = v.exactHalf<Isa>(whole, 0);
            const ExactHalf<Isa> highHalf = v.exactHalf<Isa>(whole, 1);
            const LaneDoubles lowGain =
                Isa::halfIntsToDoubles(entryOf, 0) / Isa::halfIntsToDoubles(found.index, 0);
            const LaneDoubles highGain =
                Isa::halfIntsToDoubles(entryOf, 1) / Isa::halfIntsToDoubles(found.index, 1);
            for (int c = 0; c < 3; ++c)
                out.channel[c] = Isa::joinHalves(lowHalf.channelOut(c, lowGain), highHalf.channelOut(c, highGain));
        }
        const WideInts packed = out.packed<Isa>(darkBits);
        std::memcpy(dst, &packed, sizeof packed);
        state = wideJumps.byBlack[__builtin_popcount(darkBits)].apply(state);
        return;
    }
}

// Isa supplies, besides the double kernel's helpers: widenedBytes(ByteLanes)
// -> its sixteen bytes, each widened to a lane; zeroBits(WideInts) ->
// one bit per lane that is 0; laneMask(bits) -> -1 in the lanes of the bits
// set, 0 elsewhere; atMostBits(WideFloats v, float limit) -> one bit per lane
// at most limit; truncate(WideFloats) -> toward zero;
// offInteger(v) -> v less the nearest integer; smaller(a, b), larger(a, b); nearerToInteger(a, b) -> the
// smaller of |a| and |b|; packedPixels(red, green, blue) -> the pixels, each
// channel limited to 0..255 (the values are at most 255);
// lookUp(const float* table, WideInts) -> the table's values (256, aligned to
// 64 bytes) at the indices 0..255, bits moved unchanged; brightnessIndex(luma,
// gray, lumaWeight, grayWeight) -> truncate(luma x lumaWeight + gray x
// grayWeight) in double lanes, held within 0..255 first as held() does;
// halfToDoubles(WideFloats, h), halfIntsToDoubles(WideInts, h) -> lanes 8 h
// to 8 h + 7 as doubles; joinHalves(LaneInts low, LaneInts high). Gathers are
// avoided: on some processors one costs more than a block's arithmetic.
template <class Isa>
uint32_t remapFrameWide(const RemapJob& job, uint32_t state) {
    // Entry 0 is 0, and the weights lie within 0..1, for every frame of
    // settings within 0..300; the rest is left to the double kernel.
    if (job.darkHalf != 0.0 || !(job.lumaWeight >= 0.0 && job.lumaWeight <= 1.0) ||
        !(job.grayWeight >= 0.0 && job.grayWeight <= 1.0))
        return remapFrame<Isa>(job, state);
    WideTables tables;
    buildScaledGains(job, tables.scaledGains);
    for (int i = 0; i < 256; ++i) tables.entries[i] = job.toneTable[i];
    tables.lumaWeight = job.lumaWeight;
    tables.grayWeight = job.grayWeight;
    tables.lumaWeightF = static_cast<float>(job.lumaWeight);
    tables.grayWeightF = static_cast<float>(job.grayWeight);
    const double lumaSteps = job.lumaWeight * 32768.0, graySteps = job.grayWeight * 32768.0;
    tables.blendExact = lumaSteps == static_cast<double>(static_cast<int32_t>(lumaSteps)) &&
                        graySteps == static_cast<double>(static_cast<int32_t>(graySteps));
    for (int32_t y = 0; y < job.h; ++y) {
        // Rows addressed from the frame's start, as in the double kernels.
        const uint8_t* srcRow = job.src + static_cast<ptrdiff_t>(y) * job.pitch;
        uint8_t* dstRow = job.dst + static_cast<ptrdiff_t>(y) * job.pitch;
        int32_t x = 0;
        for (; x + widePixels <= job.w; x += widePixels) {
            const ptrdiff_t offset = 4 * static_cast<ptrdiff_t>(x);
            remapWideBlock<Isa>(tables, srcRow + offset, dstRow + offset, state);
        }
        state = remapRowFrom<Isa>(job, srcRow, dstRow, x, state);
    }
    return state;
}

}  // namespace
