// The single-precision block scheme: blocks of eight or sixteen pixels,
// computed in float lanes, two blocks side by side where both go the common
// way (see remapWidePair), with exact double lanes where floats cannot
// decide. Included, like PixelRemapKernel.h, by a kernel file built for its
// own instruction set, which instantiates remapFrameWide<Isa>. Its Isa
// provides the helpers of PixelRemapKernel.h (the double blocks finish each
// row and take the frames whose tables the float blocks do not cover), the
// block's width as `static constexpr int lanes` (8 or 16), and, over the
// vectors of that many lanes (Ints, Floats: BlockInts<Isa>, BlockFloats<Isa>):
//   widenedBytes(ByteLanes) -> its first `lanes` bytes, each widened to a lane;
//   zeroBits(Ints) -> one bit per lane that is 0;
//   laneMask(unsigned bits) -> -1 in the lanes whose bits are set, else 0;
//   atMostBits(Floats v, float limit) -> one bit per lane at most limit;
//   truncate(Floats) -> each lane truncated toward zero;
//   offInteger(Floats v) -> v less the integer nearest to it, exactly, or
//     its magnitude;
//   smaller(a, b), larger(a, b) -> the minimum and maximum per lane (the
//     values are never NaN);
//   fused(a, b, c) -> a x b + c per lane, rounded once;
//   bytesDown(States s) -> (s >> 8) & 0xFFFF00 per lane, by one byte
//     shuffle;
//   nearerToInteger(a, b) -> the smaller of |a| and |b| per lane, for values
//     from offInteger and from itself (only without gridChecks);
//   gridChecks -> whether the outputs are truncated and checked, and luma
//     and gray checked, by their sums with 1024 (see WideOutputs), which
//     costs fewer operations than offInteger and a truncation where
//     offInteger takes several;
//   packedPixels(red, green, blue) -> the pixels, each channel limited to
//     0..255 (the values are at most 255);
//   lookUp(const float* table, Ints index) -> the values of a table of 256
//     (aligned to 64 bytes) at the indices 0..255, bits moved unchanged;
//   slotLookUp(const uint32_t* table, Ints slot) -> the values of a table of
//     32 (aligned to 64 bytes) at the slots (below 32; blocks of sixteen);
//   halfToDoubles(Floats, h), halfIntsToDoubles(Ints, h) -> lanes 8 h to
//     8 h + 7 as doubles;
//   joinHalves(LaneInts low, LaneInts high) -> sixteen lanes, low first (for
//     blocks of sixteen).
//
// Why float is enough almost always: the output bytes depend on the double
// values only through truncations (luma, gray, the index, the three products)
// and the limits at 0 and 255. Where the float value of each lies farther than
// `nearInteger` from every integer, its double value truncates alike, and the
// block's bytes are exactly the reference's. Where one lies nearer, that
// stage (the indices, or the outputs) is computed again in double lanes with
// the reference's operations. The bound, with u = 2^-24:
//  - dithered red and green are computed exactly (see drawFactorScale), blue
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

// The vectors of a block of eight or sixteen pixels (Isa::lanes).
template <int lanes>
struct FloatBlock;
template <>
struct FloatBlock<8> {
    typedef LaneInts Ints;
    typedef LaneStates States;
    typedef LaneFloats Floats;
};
template <>
struct FloatBlock<16> {
    typedef int32_t Ints __attribute__((vector_size(64)));
    typedef uint32_t States __attribute__((vector_size(64)));
    typedef float Floats __attribute__((vector_size(64)));
};
typedef FloatBlock<16>::Ints WideInts;
typedef FloatBlock<16>::Floats WideFloats;

template <class Isa>
using BlockInts = typename FloatBlock<Isa::lanes>::Ints;
template <class Isa>
using BlockStates = typename FloatBlock<Isa::lanes>::States;
template <class Isa>
using BlockFloats = typename FloatBlock<Isa::lanes>::Floats;

template <int lanes>
constexpr BlockJumps<lanes> floatBlockJumps{};

// The jump to the first draw of a pixel that starts `slot` times three draws
// into the block (lane j behind m index-0 pixels starts at slot j + m), for
// slots 0..31; and, for a block without index-0 pixels, the jumps to each
// lane's second and third draws, so that its three states do not wait on
// each other.
constexpr int slotCount = 32;
struct SlotJumps {
    alignas(64) uint32_t multiplier[slotCount];
    alignas(64) uint32_t increment[slotCount];
    alignas(64) uint32_t secondMultiplier[slotCount / 2];
    alignas(64) uint32_t secondIncrement[slotCount / 2];
    alignas(64) uint32_t thirdMultiplier[slotCount / 2];
    alignas(64) uint32_t thirdIncrement[slotCount / 2];
    // The jump over `slot` times three draws: past a part of a block.
    NoiseJump over[slotCount];
    constexpr SlotJumps()
        : multiplier{}, increment{}, secondMultiplier{}, secondIncrement{}, thirdMultiplier{}, thirdIncrement{},
          over{} {
        for (int slot = 0; slot < slotCount; ++slot) {
            multiplier[slot] = noiseJump(3u * slot + 1u).multiplier;
            increment[slot] = noiseJump(3u * slot + 1u).increment;
            over[slot] = noiseJump(3u * slot);
        }
        for (int slot = 0; slot < slotCount / 2; ++slot) {
            secondMultiplier[slot] = noiseJump(3u * slot + 2u).multiplier;
            secondIncrement[slot] = noiseJump(3u * slot + 2u).increment;
            thirdMultiplier[slot] = noiseJump(3u * slot + 3u).multiplier;
            thirdIncrement[slot] = noiseJump(3u * slot + 3u).increment;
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

template <class Isa>
inline BlockStates<Isa> blockVector(const uint32_t* values) {
    BlockStates<Isa> v;
    std::memcpy(&v, values, sizeof v);
    return v;
}

// Dithered values are carried scaled by 2^15 (a power of two changes no
// rounding), so that the shares, one third and the gains absorb the scale.
constexpr float unscale = 0x1p-15f;
constexpr float nearInteger = 0x1p-13f;
// What a value is added to for the grid checks (see WideOutputs).
constexpr float gridOffset = 1024.0f + 0x1p-12f;

// gain rounded to float, x 2^-15, for every index; 0 for index 0.
struct alignas(64) ScaledGains {
    float of[256];
};

inline void buildScaledGains(const RemapJob& job, ScaledGains& gains) {
    gains.of[0] = 0.0f;
    for (int i = 1; i < 256; ++i) gains.of[i] = static_cast<float>(job.gains[i]) * unscale;
}

// A dithered channel scaled by 2^15 is
//   channel x 2^15 + ditherTerm(draw) x 2^15
//     = channel x 2^15 - 2^14 + draw + draw x 2^-15
//     = (channel x 2^15 - 2^14 - 32769) + 32769 x (1 + draw x 2^-15).
// The float 1 + draw x 2^-15 is the draw's 15 bits (bits 16..30 of its
// state) set below the exponent of 1, by bit operations alone; the first
// term is an integer below 2^24 and so exact in float; and one fused
// operation rounds their sum once, as the reference rounds
// channel + ditherTerm(draw) (exact in double) to float.
constexpr float drawFactorScale = 32769.0f;
constexpr int32_t wholeOffset = 16384 + 32769;

// Per lane, how many of the lanes before it are set in `bits`: a byte of
// bits from the table for each eight lanes, the upper eight lanes behind the
// lower byte's count too. Bytes in vectors all the way: 64-bit scalar
// arithmetic would take two registers in the 32-bit build and reach the
// vector through memory, a store the load cannot take its value from.
typedef uint8_t ByteLanes __attribute__((vector_size(16)));

template <class Isa>
inline BlockInts<Isa> lanesBehind(unsigned bits) {
    typedef uint64_t Halves __attribute__((vector_size(16)));
    const Halves tables = {bitsBelow.of[bits & 0xFF], Isa::lanes == 16 ? bitsBelow.of[(bits >> 8) & 0xFF] : 0};
    ByteLanes counts = (ByteLanes)tables;
    if (Isa::lanes == 16) {
        const ByteLanes upper = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        counts += (ByteLanes{} + static_cast<uint8_t>(__builtin_popcount(bits & 0xFF))) & upper;
    }
    return Isa::widenedBytes(counts);
}

// The lane numbers of a block, 0 to lanes - 1.
template <class Ints>
inline Ints laneNumbers() {
    Ints n{};
    for (int j = 0; j < static_cast<int>(sizeof(Ints) / sizeof(n[0])); ++j) n[j] = j;
    return n;
}

// What a wide block reads besides the pixels: the weights, and the gains (in
// float, for the fast products) and entries (for the exact ones), each laid
// out for Isa::lookUp.
template <class Isa>
struct WideTables {
    ScaledGains scaledGains;
    alignas(64) int32_t entries[256];
    double lumaWeight, grayWeight;
    // The weights, both within 0..1 (the wide blocks are used only then).
    // When both are multiples of 2^-15 (0.5 and 0.5, as by default), every
    // product luma x weight and their sum (an integer below 2^24 times
    // 2^-15) are exact in float as in double; otherwise the float sum is
    // within 1020 u of the double one. In every lane, so that no block
    // broadcasts them anew.
    BlockFloats<Isa> lumaWeightF, grayWeightF;
    bool blendExact;
};

// The exact values of one half (lanes 8 h to 8 h + 7) in double lanes, as the
// reference computes them: red and green are the float values already exact,
// blue is (its whole term + 32769 x its draw's factor) x 2^-15 (see
// drawFactorScale), exact in double.
template <class Isa>
struct ExactHalf {
    LaneDoubles red, green, blue;
    ExactHalf(BlockFloats<Isa> redScaled, BlockFloats<Isa> greenScaled, BlockFloats<Isa> blueWhole,
              BlockFloats<Isa> blueFactor, int h)
        : red(Isa::halfToDoubles(redScaled, h) * static_cast<double>(unscale)),
          green(Isa::halfToDoubles(greenScaled, h) * static_cast<double>(unscale)),
          blue((Isa::halfToDoubles(blueWhole, h) +
                Isa::halfToDoubles(blueFactor, h) * static_cast<double>(drawFactorScale)) *
               static_cast<double>(unscale)) {}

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

// Lanes 0..7 of a block from f(0), and lanes 8..15 of a block of sixteen
// from f(1).
template <class Isa, class Half>
inline BlockInts<Isa> byHalves(Half f) {
    if constexpr (Isa::lanes == 8)
        return f(0);
    else
        return Isa::joinHalves(f(0), f(1));
}

// The integer constants of the blocks, in every lane. The row's loop reads
// them from here, hidden from the compiler's constant folding: folded, each
// is built anew from an immediate in every block, in the very units the
// block's arithmetic needs.
template <class Isa>
struct WideMasks {
    BlockInts<Isa> channel, wholeOffset, one, darkPixel, fraction, gridBase;
    WideMasks()
        : channel(BlockInts<Isa>{} + 0x7F8000), wholeOffset(BlockInts<Isa>{} + ::wholeOffset),
          one(BlockInts<Isa>{} + 0x3F800000),
          darkPixel(BlockInts<Isa>{} + 0x010101), fraction(BlockInts<Isa>{} + 0x1FFC),
          gridBase(BlockInts<Isa>{} + (0x44800000 >> 13)) {
        __asm__("" : "+m"(*this));
    }
};

// A block's channels, each as the float channel x 2^15 - 2^14 - 32769 (see
// drawFactorScale).
template <class Isa>
struct WideWholes {
    typedef BlockFloats<Isa> Floats;
    Floats red, green, blue;
    WideWholes(BlockInts<Isa> pixels, const WideMasks<Isa>& masks)
        : red(__builtin_convertvector(((pixels >> 1) & masks.channel) - masks.wholeOffset, Floats)),
          green(__builtin_convertvector(((pixels << 7) & masks.channel) - masks.wholeOffset, Floats)),
          blue(__builtin_convertvector(((pixels << 15) & masks.channel) - masks.wholeOffset, Floats)) {}
};

// A block's dithered channels (scaled by 2^15) for the guess that exactly the
// lanes in darkBits have index 0, the block's draws starting after `state`.
template <class Isa>
struct WideDithered {
    typedef BlockInts<Isa> Ints;
    typedef BlockStates<Isa> States;
    typedef BlockFloats<Isa> Floats;
    Floats red, green, blue;
    Floats blueFactor;

    // 1 + draw x 2^-15 for the draw of each lane's state: the state's bits
    // 16..30 as bits 8..22, and bit 31 as bit 23, which 1's exponent sets
    // anyway.
    static Floats drawFactor(States state, const WideMasks<Isa>& masks) {
        return (Floats)(Isa::bytesDown(state) | masks.one);
    }
    static Floats dithered(Floats whole, Floats factor) {
        return Isa::fused(factor, Floats{} + drawFactorScale, whole);
    }

    static WideDithered of(const WideWholes<Isa>& whole, const WideMasks<Isa>& masks, unsigned darkBits,
                           uint32_t state) {
        States first, greenState, blueState;
        // Lane j starts at slot j when no lane before it is dark.
        const auto fromSlotOfLane = [&] {
            first = blockVector<Isa>(slotJumps.multiplier) * state + blockVector<Isa>(slotJumps.increment);
            greenState =
                blockVector<Isa>(slotJumps.secondMultiplier) * state + blockVector<Isa>(slotJumps.secondIncrement);
            blueState =
                blockVector<Isa>(slotJumps.thirdMultiplier) * state + blockVector<Isa>(slotJumps.thirdIncrement);
        };
        if constexpr (Isa::lanes == 8) {
            fromSlotOfLane();
            if (darkBits != 0) {
                // Each lane's three states jump on by three draws for each
                // dark lane before it, a jump chosen by one permute of eight.
                const Ints behind = lanesBehind<Isa>(darkBits);
                const States multiplier = Isa::lanesAt(laneVector(kernelJumps.darkMultiplier), behind);
                const States increment = Isa::lanesAt(laneVector(kernelJumps.darkIncrement), behind);
                first = first * multiplier + increment;
                greenState = greenState * multiplier + increment;
                blueState = blueState * multiplier + increment;
            }
        } else if (darkBits == 0) {
            fromSlotOfLane();
        } else {
            const Ints slot = laneNumbers<Ints>() + lanesBehind<Isa>(darkBits);
            first = (States)Isa::slotLookUp(slotJumps.multiplier, slot) * state +
                    (States)Isa::slotLookUp(slotJumps.increment, slot);
            greenState = first * oneDraw.multiplier + oneDraw.increment;
            blueState = greenState * oneDraw.multiplier + oneDraw.increment;
        }
        const Floats blueFactor = drawFactor(blueState, masks);
        return {dithered(whole.red, drawFactor(first, masks)), dithered(whole.green, drawFactor(greenState, masks)),
                dithered(whole.blue, blueFactor), blueFactor};
    }

    // The exact values of lanes 8 h to 8 h + 7 in double lanes.
    ExactHalf<Isa> exactHalf(const WideWholes<Isa>& whole, int h) const {
        return ExactHalf<Isa>(red, green, whole.blue, blueFactor, h);
    }

    // The indices computed exactly.
    Ints exactIndex(const WideWholes<Isa>& whole, double lumaWeight, double grayWeight) const {
        return byHalves<Isa>([&](int h) { return exactHalf(whole, h).index(lumaWeight, grayWeight); });
    }
};

// The brightness index in float lanes, and the lanes where luma, gray or
// (unless exact) their blend came near an integer: the index holds in the
// others. With Isa::gridChecks, luma and gray are checked by their sums with
// 1024 as the outputs are (see WideOutputs); a negative one (above -1, with
// index 0 both ways) is not checked at all then.
template <class Isa>
struct WideIndex {
    typedef BlockFloats<Isa> Floats;
    typedef BlockInts<Isa> Ints;
    Ints index;
    unsigned nearBits;

    static WideIndex of(const WideTables<Isa>& tables, const WideMasks<Isa>& masks, const WideDithered<Isa>& v) {
        // Fused, luma and the blend have fewer roundings than the bound
        // above counts.
        const Floats luma = Isa::fused(v.red, Floats{} + redShare * unscale,
                                       Isa::fused(v.green, Floats{} + greenShare * unscale,
                                                  v.blue * (blueShare * unscale)));
        const Floats gray = ((v.blue + v.green) + v.red) * (static_cast<float>(oneThird) * unscale);
        // A sum below 1 gives index 0 both ways, so its distance counts from
        // 0.5 up.
        const Floats blend = Isa::fused(Isa::truncate(luma), tables.lumaWeightF,
                                        Isa::truncate(gray) * tables.grayWeightF);
        unsigned nearBits;
        if constexpr (Isa::gridChecks) {
            const Floats onGrid = Floats{} + gridOffset;
            const Ints lumaFraction = (Ints)(luma + onGrid) & masks.fraction;
            const Ints grayFraction = (Ints)(gray + onGrid) & masks.fraction;
            nearBits = Isa::zeroBits(lumaFraction < grayFraction ? lumaFraction : grayFraction);
        } else {
            nearBits = Isa::atMostBits(Isa::nearerToInteger(Isa::offInteger(luma), Isa::offInteger(gray)),
                                       nearInteger);
        }
        if (!tables.blendExact) {
            const Floats oneHalf = Floats{} + 0.5f;
            nearBits |= Isa::atMostBits(Isa::offInteger(Isa::larger(blend, oneHalf)), nearInteger);
        }
        const Floats top = Floats{} + 255.0f;
        return {__builtin_convertvector(Isa::smaller(blend, top), Ints), nearBits};
    }
};

// The three channels out in float lanes for the given indices, and the lanes
// where a product came near an integer: they hold in the others. At or above
// 255.5 a channel is 255; below 1 (negative too) it is 0, which the
// saturating packs give from the truncated value.
//
// With Isa::gridChecks, each product is added to 1024 + 2^-12 in one fused
// operation, which rounds it once to the multiples of 2^-13 (the floats of
// 1024..2048) and leaves that multiple in the sum's low bits: its integer
// part above bit 13, its fraction in bits 0..12. Where the fraction is
// 4 x 2^-13 or more, the product lies within n + 1.5 x 2^-13 ..
// n + 1 - 2.5 x 2^-13 for the integer part n, which is then its truncation,
// farther than nearInteger from every integer; within nearInteger of one,
// the fraction is 1 to 3 (x 2^-13). Two integer operations where offInteger
// and the truncation take four. Below 1024 (negative products, whose
// outputs are 0) the integer part comes out negative, and the fraction means
// nothing; a sum below 0 too, since the bits are shifted before 1024's are
// taken away: its sign bit makes the shifted bits negative, where a
// subtraction first would wrap round to a large positive integer. From 2048
// (products of 1024 and more; a table's gains may be as large as its
// entries) the bits of a positive float keep growing with it, so the integer
// part comes out above 1023, which the packs make 255: the products need no
// limit at 255.5.
template <class Isa>
struct WideOutputs {
    typedef BlockInts<Isa> Ints;
    typedef BlockFloats<Isa> Floats;
    Ints channel[3];
    unsigned nearBits;

    static WideOutputs of(const WideTables<Isa>& tables, const WideMasks<Isa>& masks, const WideDithered<Isa>& v,
                          Ints index) {
        const Floats gain = Isa::lookUp(tables.scaledGains.of, index);
        const Floats value[3] = {v.red, v.green, v.blue};
        WideOutputs out;
        if constexpr (Isa::gridChecks) {
            const Floats onGrid = Floats{} + gridOffset;
            Ints fraction[3];
            for (int c = 0; c < 3; ++c) {
                const Ints sum = (Ints)Isa::fused(value[c], gain, onGrid);
                // The fraction's bits 2..12, and the integer part (the bits
                // of 1024 are 0x44800000, none of them below bit 13).
                fraction[c] = sum & masks.fraction;
                out.channel[c] = (sum >> 13) - masks.gridBase;
            }
            const Ints least = fraction[0] < fraction[1] ? fraction[0] : fraction[1];
            out.nearBits = Isa::zeroBits(least < fraction[2] ? least : fraction[2]);
        } else {
            Floats product[3] = {value[0] * gain, value[1] * gain, value[2] * gain};
            const Floats high = Floats{} + 255.5f;
            for (Floats& p : product) p = Isa::smaller(p, high);
            const Floats nearest = Isa::nearerToInteger(
                Isa::nearerToInteger(Isa::offInteger(product[0]), Isa::offInteger(product[1])),
                Isa::offInteger(product[2]));
            out.nearBits = Isa::atMostBits(nearest, nearInteger);
            for (int c = 0; c < 3; ++c) out.channel[c] = __builtin_convertvector(product[c], Ints);
        }
        return out;
    }

    // The pixels, the lanes set in `dark` (1, 1, 1), without a branch, which
    // costs more where a third of the pixels are black.
    Ints packed(Ints dark, Ints darkPixel) const {
        const Ints pixels = Isa::packedPixels(channel[0], channel[1], channel[2]);
        return (pixels & ~dark) | (dark & darkPixel);
    }
};

// A block's pixels (Isa::lanes of them, at `src`) as the block first takes
// them: their channels, and which of them are pure black. The frames are far
// larger than the caches, and the blocks are quick: reading a block asks for
// the lines 2 KiB ahead, the destination's for writing (a prefetch past a
// row or the frame's end touches nothing).
template <class Isa>
struct WideSource {
    typedef BlockInts<Isa> Ints;
    Ints colour;  // the pixels shifted up by a byte: 0 where pure black
    unsigned blackBits;
    WideWholes<Isa> whole;

    WideSource(const uint8_t* src, const uint8_t* dst, const WideMasks<Isa>& masks)
        : WideSource(read(src, dst), masks) {}
    Ints blackLanes() const { return colour == 0; }

private:
    WideSource(Ints pixels, const WideMasks<Isa>& masks)
        : colour(pixels << 8), blackBits(Isa::zeroBits(colour)), whole(pixels, masks) {}
    static Ints read(const uint8_t* src, const uint8_t* dst) {
        __builtin_prefetch(src + 2048);
        __builtin_prefetch(dst + 2048, 1);
        Ints pixels;
        std::memcpy(&pixels, src, sizeof pixels);
        return pixels;
    }
};

// A block of pixels from its source, entry 0 being 0 (so that every pixel of
// index 0 comes out (1, 1, 1)), of which the first `kept` are written to
// `dst` and their draws made (all of them but in a row's first block). The
// values are computed in floats; where luma, gray or the index sum of any
// lane comes near an integer, the indices are computed again exactly, and
// where a product does, the outputs. The pixels of index 0 take three more
// draws, which moves the states of the lanes after them: the block starts
// from the guess that exactly the pure black pixels have index 0, and where
// it finds otherwise it takes the lanes up to the first wrong guess as found
// and computes again; each round settles at least one more lane.
// Inlined into the row's loop, where the constants and tables stay in
// registers from block to block.
template <class Isa>
__attribute__((always_inline)) inline void remapWideBlock(const WideTables<Isa>& tables, const WideMasks<Isa>& masks,
                                                          const WideSource<Isa>& source, uint8_t* dst,
                                                          uint32_t& state, int kept) {
    typedef BlockInts<Isa> Ints;
    const WideWholes<Isa>& whole = source.whole;
    const unsigned blackBits = source.blackBits;
    // Lane bits of the pixels taken to have index 0.
    unsigned darkBits = blackBits;
    for (;;) {
        const WideDithered<Isa> v = WideDithered<Isa>::of(whole, masks, darkBits, state);
        WideIndex<Isa> found = WideIndex<Isa>::of(tables, masks, v);
        if (found.nearBits != 0)
            found.index = v.exactIndex(whole, tables.lumaWeight, tables.grayWeight);
        const unsigned foundBits = Isa::zeroBits(found.index);
        const unsigned wrongBits = foundBits ^ darkBits;
        if (wrongBits != 0) {
            const unsigned settledBits = (2u << __builtin_ctz(wrongBits)) - 1;
            darkBits = (settledBits & foundBits) | (~settledBits & blackBits);
            continue;
        }

        WideOutputs<Isa> out = WideOutputs<Isa>::of(tables, masks, v, found.index);
        // Dark lanes' products are 0 (gain 0) and their outputs are replaced.
        if ((out.nearBits & ~darkBits) != 0) {
            // The look-up moves bits: entries pass through it as floats.
            const Ints entryOf = (Ints)Isa::lookUp(reinterpret_cast<const float*>(tables.entries), found.index);
            for (int c = 0; c < 3; ++c) {
                out.channel[c] = byHalves<Isa>([&](int h) {
                    const LaneDoubles gain =
                        Isa::halfIntsToDoubles(entryOf, h) / Isa::halfIntsToDoubles(found.index, h);
                    return v.exactHalf(whole, h).channelOut(c, gain);
                });
            }
        }
        // The dark lanes are the black ones but where a guess was wrong.
        const Ints packed =
            out.packed(darkBits == blackBits ? source.blackLanes() : Isa::laneMask(darkBits), masks.darkPixel);
        if (kept == Isa::lanes) {
            std::memcpy(dst, &packed, sizeof packed);
            state = floatBlockJumps<Isa::lanes>.byBlack[__builtin_popcount(darkBits)].apply(state);
        } else {
            // The pixels after them are still in the source, in place too.
            std::memcpy(dst, &packed, 4 * static_cast<size_t>(kept));
            state = slotJumps.over[kept + __builtin_popcount(darkBits & ((1u << kept) - 1))].apply(state);
        }
        return;
    }
}

// Two blocks, given their sources, one after the other: the way of the
// pairs that need more than the common way, which is seldom taken.
template <class Isa>
__attribute__((noinline)) void remapWideBlocksInTurn(const WideTables<Isa>& tables, const WideMasks<Isa>& masks,
                                                     const WideSource<Isa> (&source)[2], uint8_t* dst,
                                                     uint32_t& state) {
    remapWideBlock<Isa>(tables, masks, source[0], dst, state, Isa::lanes);
    remapWideBlock<Isa>(tables, masks, source[1], dst + 4 * Isa::lanes, state, Isa::lanes);
}

// Two blocks side by side (2 x Isa::lanes pixels at `src`). Where both go the
// common way, every guess right and no value near an integer, they are done
// together: their work is independent but for the second block's state,
// which is the first's after its guess, so the two chains of operations
// interleave and the processor overlaps them. Otherwise, having written
// nothing, they are done in turn from the pixels already read (so that an
// in-place frame's second block is read before the first is written).
template <class Isa>
__attribute__((always_inline)) inline void remapWidePair(const WideTables<Isa>& tables, const WideMasks<Isa>& masks,
                                                         const uint8_t* src, uint8_t* dst, uint32_t& state) {
    typedef BlockInts<Isa> Ints;
    constexpr int bytes = 4 * Isa::lanes;
    const WideSource<Isa> source[2] = {WideSource<Isa>(src, dst, masks),
                                       WideSource<Isa>(src + bytes, dst + bytes, masks)};
    const unsigned blackBits[2] = {source[0].blackBits, source[1].blackBits};
    const uint32_t secondState = floatBlockJumps<Isa::lanes>.byBlack[__builtin_popcount(blackBits[0])].apply(state);
    const WideDithered<Isa> v[2] = {WideDithered<Isa>::of(source[0].whole, masks, blackBits[0], state),
                                    WideDithered<Isa>::of(source[1].whole, masks, blackBits[1], secondState)};
    const WideIndex<Isa> found[2] = {WideIndex<Isa>::of(tables, masks, v[0]),
                                     WideIndex<Isa>::of(tables, masks, v[1])};
    const unsigned wrongBits = (Isa::zeroBits(found[0].index) ^ blackBits[0]) |
                               (Isa::zeroBits(found[1].index) ^ blackBits[1]);
    if ((found[0].nearBits | found[1].nearBits | wrongBits) != 0)
        return remapWideBlocksInTurn<Isa>(tables, masks, source, dst, state);
    const WideOutputs<Isa> out[2] = {WideOutputs<Isa>::of(tables, masks, v[0], found[0].index),
                                     WideOutputs<Isa>::of(tables, masks, v[1], found[1].index)};
    // Dark lanes' products are 0 (gain 0) and their outputs are replaced.
    if (((out[0].nearBits & ~blackBits[0]) | (out[1].nearBits & ~blackBits[1])) != 0)
        return remapWideBlocksInTurn<Isa>(tables, masks, source, dst, state);
    const Ints packed[2] = {out[0].packed(source[0].blackLanes(), masks.darkPixel),
                            out[1].packed(source[1].blackLanes(), masks.darkPixel)};
    std::memcpy(dst, &packed[0], sizeof packed[0]);
    std::memcpy(dst + bytes, &packed[1], sizeof packed[1]);
    state = floatBlockJumps<Isa::lanes>.byBlack[__builtin_popcount(blackBits[1])].apply(secondState);
}

template <class Isa>
uint32_t remapFrameWide(const RemapJob& job, uint32_t state) {
    // Entry 0 is 0, and the weights lie within 0..1, for every frame of
    // settings within 0..300; the rest is left to the double kernel.
    if (job.darkHalf != 0.0 || !(job.lumaWeight >= 0.0 && job.lumaWeight <= 1.0) ||
        !(job.grayWeight >= 0.0 && job.grayWeight <= 1.0))
        return remapFrame<Isa>(job, state);
    WideTables<Isa> tables;
    const WideMasks<Isa> masks;
    buildScaledGains(job, tables.scaledGains);
    for (int i = 0; i < 256; ++i) tables.entries[i] = job.toneTable[i];
    tables.lumaWeight = job.lumaWeight;
    tables.grayWeight = job.grayWeight;
    tables.lumaWeightF = BlockFloats<Isa>{} + static_cast<float>(job.lumaWeight);
    tables.grayWeightF = BlockFloats<Isa>{} + static_cast<float>(job.grayWeight);
    const double lumaSteps = job.lumaWeight * 32768.0, graySteps = job.grayWeight * 32768.0;
    tables.blendExact = lumaSteps == static_cast<double>(static_cast<int32_t>(lumaSteps)) &&
                        graySteps == static_cast<double>(static_cast<int32_t>(graySteps));
    for (int32_t y = 0; y < job.h; ++y) {
        // Rows addressed from the frame's start, as in the double kernels.
        const uint8_t* srcRow = job.src + static_cast<ptrdiff_t>(y) * job.pitch;
        uint8_t* dstRow = job.dst + static_cast<ptrdiff_t>(y) * job.pitch;
        // The first block keeps only the pixels before the destination's
        // next boundary of a block's width, so that no other block's stores
        // (nor, where the source lies alike, its loads) cross a cache line.
        const int32_t lead = static_cast<int32_t>((0 - reinterpret_cast<uintptr_t>(dstRow)) % (4 * Isa::lanes) / 4);
        int32_t x = 0;
        if (lead != 0 && lead + Isa::lanes <= job.w) {
            remapWideBlock<Isa>(tables, masks, WideSource<Isa>(srcRow, dstRow, masks), dstRow, state, lead);
            x = lead;
        }
        for (; x + 2 * Isa::lanes <= job.w; x += 2 * Isa::lanes) {
            const ptrdiff_t offset = 4 * static_cast<ptrdiff_t>(x);
            remapWidePair<Isa>(tables, masks, srcRow + offset, dstRow + offset, state);
        }
        if (x + Isa::lanes <= job.w) {
            const ptrdiff_t offset = 4 * static_cast<ptrdiff_t>(x);
            remapWideBlock<Isa>(tables, masks, WideSource<Isa>(srcRow + offset, dstRow + offset, masks),
                                dstRow + offset, state, Isa::lanes);
            x += Isa::lanes;
        }
        state = remapRowFrom<Isa>(job, srcRow, dstRow, x, state);
    }
    return state;
}

}  // namespace
