// The block scheme of the fast remapping kernels, written once over generic
// vectors and compiled once per instruction set: each kernel file includes
// this header with its own compiler flags and instantiates remapFrame<Isa>
// with a struct Isa of static helpers, which must provide (eight lanes each):
//   toDoubles(LaneInts) -> LaneDoubles, exactly;
//   roundedToFloat(LaneDoubles) -> each lane rounded to single precision and
//     back;
//   truncatedToDoubles(LaneDoubles) -> each lane truncated toward zero, for
//     values well within int32;
//   held(LaneDoubles v, double top) -> max(v, 0), NaN giving 0, then the
//     minimum of that and top;
//   laneBits(LaneInts) -> one bit per lane, its sign bit (bit j for lane j);
//   lanesAt(LaneStates values, LaneInts index) -> lane j is lane index[j]
//     (0..7) of values;
//   gather(const double* table, LaneInts index) -> the table's values at the
//     indices (0..255);
//   eightLaneRegisters -> whether one register holds eight 32-bit lanes.
// Everything here has internal linkage, and every jump constant is worked
// out at compile time, so no code built for a wider instruction set can be
// shared with, and stand in for, another file's. The code is the same for
// every compiler we build with: what a compiler spells its own way is left
// to the Isa's intrinsics.
//
// Why blocks: each pixel takes its three draws in turn from one noise
// sequence, so pixel j of a row starts 3 j + 3 d draws after the row's first
// pixel, d being the number of pixels before it whose brightness index is 0
// (they take three more draws). The state k draws ahead is an affine map of
// today's state, A_k s + C_k (NoiseJump.h), so given d the states of all eight
// pixels of a block can be had at once, without stepping the sequence; and
// the next block's state comes from this block's by one scalar jump, so
// blocks do not wait on each other's vector work.
//
// d is not known until the pixels' indices are, so a block guesses it: a pure
// black pixel always has index 0 (its dithered channels stay below 0.5), and
// every other pixel is taken for one of index above 0. With that guess the
// block computes all eight pixels, then compares the indices it finds with
// the guess. Lanes before the first wrong guess were computed from the right
// states and are kept; the pixel with the wrong guess is done on its own by
// the reference step, and the next block starts right after it. Natural
// frames almost never guess wrong; dark pixels that are not pure black (a
// channel of 1 or 2 on black) cost one such restart each.
//
// Every value is computed with the reference's operations in the
// reference's order, in double precision lanes: red and green rounded to
// single precision after dithering, blue not, truncations toward zero, and
// the gain read from the per-frame table of entry / index. Limits are taken
// before the conversion to integers, where they give the reference's result
// for every value, NaN included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/remap/NoiseJump.h"
#include "engine/remap/PixelRemap.h"
#include "engine/remap/PixelRemapJob.h"

namespace {

constexpr int blockPixels = 8;

typedef int32_t LaneInts __attribute__((vector_size(32)));
typedef uint32_t LaneStates __attribute__((vector_size(32)));
typedef float LaneFloats __attribute__((vector_size(32)));
typedef double LaneDoubles __attribute__((vector_size(64)));

// Per lane j: the jump to its first draw when no pixel before it in the
// block takes extra draws (3 j + 1 draws), and the extra jump of a lane behind
// m index-0 pixels (3 m draws). Per block: the jump over the whole block with
// b index-0 pixels in it (3 x lanes + 3 b draws).
template <int lanes>
struct BlockJumps {
    uint32_t laneMultiplier[lanes], laneIncrement[lanes];
    uint32_t darkMultiplier[lanes], darkIncrement[lanes];
    NoiseJump byBlack[lanes + 1];
    constexpr BlockJumps()
        : laneMultiplier{}, laneIncrement{}, darkMultiplier{}, darkIncrement{}, byBlack{} {
        for (int j = 0; j < lanes; ++j) {
            laneMultiplier[j] = noiseJump(3u * j + 1u).multiplier;
            laneIncrement[j] = noiseJump(3u * j + 1u).increment;
            darkMultiplier[j] = noiseJump(3u * j).multiplier;
            darkIncrement[j] = noiseJump(3u * j).increment;
        }
        for (int b = 0; b <= lanes; ++b) byBlack[b] = noiseJump(3u * (lanes + b));
    }
};
constexpr BlockJumps<blockPixels> kernelJumps{};
constexpr NoiseJump oneDraw = noiseJump(1);
constexpr NoiseJump threeDraws = noiseJump(3);

inline LaneStates laneVector(const uint32_t (&values)[blockPixels]) {
    LaneStates v;
    std::memcpy(&v, values, sizeof v);
    return v;
}

// A double whose value is exactly 32769 / 2^30, so that
// (channel - 0.5) + draw x ditherStep is exactly channel + ditherTerm(draw).
constexpr double ditherStep = static_cast<double>(noiseScale) * 0.5;

inline LaneDoubles splat(double v) { return LaneDoubles{} + v; }

template <class Isa>
inline LaneDoubles toDoubles(LaneInts v) { return Isa::toDoubles(v); }

// Truncation toward zero; only for values well within int32.
inline LaneInts truncated(LaneDoubles v) { return __builtin_convertvector(v, LaneInts); }

// Held within 0..top by the instruction set's maximum and minimum (the
// maximum of NaN and 0 is 0), then truncated: channelLimited with top 255,
// and the index's truncateSaturated and clamp to 0..255 likewise.
template <class Isa>
inline LaneInts limitedTruncated(LaneDoubles v, double top) {
    return truncated(Isa::held(v, top));
}

inline LaneInts draws(LaneStates states) { return (LaneInts)((states >> 16) & 0x7FFFu); }

template <class Isa>
inline LaneDoubles dithered(LaneInts channel, LaneInts draw) {
    return (toDoubles<Isa>(channel) - 0.5) + toDoubles<Isa>(draw) * ditherStep;
}

template <class Isa>
inline LaneInts darkChannels(LaneStates states, double darkHalf) {
    typedef uint64_t DoubleBits __attribute__((vector_size(64)));
    const LaneDoubles spread =
        ((toDoubles<Isa>(draws(states)) * darkHalf) * 2.0 - darkNoiseSpan) * darkNoiseScale;
    // |truncate(spread)| = truncate(|spread|): clear the sign bit.
    const LaneDoubles magnitude = (LaneDoubles)((DoubleBits)spread & 0x7FFFFFFFFFFFFFFFull);
    return limitedTruncated<Isa>(magnitude, 255.0);
}

// -1 in the lanes where v (never negative) is 0, else 0; and the lanes of a
// where mask is -1, of b where it is 0. Where the instruction set holds
// eight lanes in a register, by its comparison and blend; where it holds
// fewer, GCC would compare and select the eight lanes one by one in general
// registers, so by subtraction, shift and bit operations instead.
template <class Isa>
inline LaneInts zeroLanes(LaneInts v) {
    if constexpr (Isa::eightLaneRegisters)
        return v == 0;
    else
        return (v - 1) >> 31;
}
template <class Isa, class Lanes>
inline Lanes chosen(LaneInts mask, Lanes a, Lanes b) {
    if constexpr (Isa::eightLaneRegisters)
        return mask ? a : b;
    else
        return (Lanes)(((LaneInts)a & mask) | ((LaneInts)b & ~mask));
}

// Exclusive running count of the lanes set in `ones` (each 0 or 1); lanes
// from 8 up in a shuffle are zero's.
inline LaneInts countBefore(LaneInts ones) {
    const LaneInts zero = {};
    LaneInts sum = ones;
    sum += __builtin_shufflevector(sum, zero, 8, 0, 1, 2, 3, 4, 5, 6);
    sum += __builtin_shufflevector(sum, zero, 8, 8, 0, 1, 2, 3, 4, 5);
    sum += __builtin_shufflevector(sum, zero, 8, 8, 8, 8, 0, 1, 2, 3);
    return __builtin_shufflevector(sum, zero, 8, 0, 1, 2, 3, 4, 5, 6);
}


// Under the Windows x64 calling convention a function keeps xmm6 to xmm15
// for its caller: the block, which GCC leaves as a call of its own, would
// store and reload ten vector registers every eight pixels, which cost the
// 64-bit module's double kernels a fifth of their time (SSE2, forced, under
// Wine). There the block is called with the System V convention, under which
// the caller keeps what it needs: the row's loop saves them once per row, and
// the code is the native build's. Inlining the block instead left SSE2 a
// twentieth slower than in the 32-bit module.
#if defined(_WIN64)
#define TQ_BLOCK_CONVENTION __attribute__((sysv_abi))
#else
#define TQ_BLOCK_CONVENTION
#endif

// One block from pixel x of a row (x + 8 <= w): remaps at least one pixel,
// moves `state` past their draws and returns the first pixel not done.
template <class Isa>
TQ_BLOCK_CONVENTION inline int32_t remapBlock(const RemapJob& job, const uint8_t* srcRow, uint8_t* dstRow,
                                              int32_t x, uint32_t& state) {
    const LaneStates laneMultiplier = laneVector(kernelJumps.laneMultiplier);
    const LaneStates laneIncrement = laneVector(kernelJumps.laneIncrement);
    const LaneStates darkMultiplier = laneVector(kernelJumps.darkMultiplier);
    const LaneStates darkIncrement = laneVector(kernelJumps.darkIncrement);
    const double lumaWeight = job.lumaWeight;
    const double grayWeight = job.grayWeight;
    const double darkHalf = job.darkHalf;
    const double* gains = job.gains;

    LaneInts pixels;
    std::memcpy(&pixels, srcRow + 4 * static_cast<ptrdiff_t>(x), sizeof pixels);
    const LaneInts black = zeroLanes<Isa>(pixels & 0xFFFFFF);  // -1 where pure black
    const unsigned blackBits = Isa::laneBits(black);

    // Every lane's first state, then its three channel states.
    LaneStates first = laneMultiplier * state + laneIncrement;
    if (blackBits != 0) {
        const LaneInts behind = countBefore(-black);
        first = Isa::lanesAt(darkMultiplier, behind) * first + Isa::lanesAt(darkIncrement, behind);
    }
    const LaneStates redState = first;
    const LaneStates greenState = redState * oneDraw.multiplier + oneDraw.increment;
    const LaneStates blueState = greenState * oneDraw.multiplier + oneDraw.increment;

    const LaneDoubles red = Isa::roundedToFloat(dithered<Isa>((pixels >> 16) & 0xFF, draws(redState)));
    const LaneDoubles green = Isa::roundedToFloat(dithered<Isa>((pixels >> 8) & 0xFF, draws(greenState)));
    const LaneDoubles blue = dithered<Isa>(pixels & 0xFF, draws(blueState));

    // Truncated in double lanes; a zero may come out as -0, which
    // changes nothing from here on.
    const LaneDoubles luma = Isa::truncatedToDoubles((static_cast<double>(blueShare) * blue +
                                                      static_cast<double>(greenShare) * green) +
                                                     static_cast<double>(redShare) * red);
    const LaneDoubles gray = Isa::truncatedToDoubles(((blue + green) + red) * oneThird);
    const LaneInts index = limitedTruncated<Isa>(luma * lumaWeight + gray * grayWeight, 255.0);

    const unsigned wrongBits = Isa::laneBits(zeroLanes<Isa>(index) ^ black);
    const int kept = wrongBits != 0 ? __builtin_ctz(wrongBits) : blockPixels;

    const LaneDoubles gain = Isa::gather(gains, index);
    LaneInts redOut = limitedTruncated<Isa>(red * gain, 255.0);
    LaneInts greenOut = limitedTruncated<Isa>(green * gain, 255.0);
    LaneInts blueOut = limitedTruncated<Isa>(blue * gain, 255.0);

    LaneStates lastState = blueState;
    if (blackBits != 0 && darkHalf == 0.0) {
        // Entry 0 is 0 (always, for settings within 0..300): every
        // draw gives (-32767 x the double nearest 1/32767) = -1, so
        // the pixel comes out (1, 1, 1) whatever its draws.
        const LaneStates darkBlueState = blueState * threeDraws.multiplier + threeDraws.increment;
        const LaneInts channelOne = LaneInts{} + 1;
        redOut = chosen<Isa>(black, channelOne, redOut);
        greenOut = chosen<Isa>(black, channelOne, greenOut);
        blueOut = chosen<Isa>(black, channelOne, blueOut);
        lastState = chosen<Isa>(black, darkBlueState, blueState);
    } else if (blackBits != 0) {
        const LaneStates darkRedState = blueState * oneDraw.multiplier + oneDraw.increment;
        const LaneStates darkGreenState = darkRedState * oneDraw.multiplier + oneDraw.increment;
        const LaneStates darkBlueState = darkGreenState * oneDraw.multiplier + oneDraw.increment;
        redOut = chosen<Isa>(black, darkChannels<Isa>(darkRedState, darkHalf), redOut);
        greenOut = chosen<Isa>(black, darkChannels<Isa>(darkGreenState, darkHalf), greenOut);
        blueOut = chosen<Isa>(black, darkChannels<Isa>(darkBlueState, darkHalf), blueOut);
        lastState = chosen<Isa>(black, darkBlueState, blueState);
    }
    const LaneInts out = blueOut | (greenOut << 8) | (redOut << 16);

    uint8_t* dstPixel = dstRow + 4 * static_cast<ptrdiff_t>(x);
    if (kept == blockPixels) {
        std::memcpy(dstPixel, &out, sizeof out);
        state = kernelJumps.byBlack[__builtin_popcount(blackBits)].apply(state);
        return x + blockPixels;
    }
    // The source pixels are all in registers, so writing the kept
    // ones cannot spoil an in-place frame's unread pixels.
    std::memcpy(dstPixel, &out, 4 * static_cast<size_t>(kept));
    if (kept > 0) state = lastState[kept - 1];
    state = remapOnePixel(job, srcRow + 4 * static_cast<ptrdiff_t>(x + kept), dstPixel + 4 * kept, state);
    return x + kept + 1;
}

// The pixels from x to the row's end, by blocks and then one by one.
template <class Isa>
inline uint32_t remapRowFrom(const RemapJob& job, const uint8_t* srcRow, uint8_t* dstRow, int32_t x,
                             uint32_t state) {
    while (x + blockPixels <= job.w) x = remapBlock<Isa>(job, srcRow, dstRow, x, state);
    for (; x < job.w; ++x) {
        const ptrdiff_t offset = 4 * static_cast<ptrdiff_t>(x);
        state = remapOnePixel(job, srcRow + offset, dstRow + offset, state);
    }
    return state;
}

template <class Isa>
uint32_t remapFrame(const RemapJob& job, uint32_t state) {
    for (int32_t y = 0; y < job.h; ++y) {
        // Rows addressed from the frame's start: a pointer stepped on past
        // the last row would leave the buffer.
        const ptrdiff_t rowOffset = static_cast<ptrdiff_t>(y) * job.pitch;
        state = remapRowFrom<Isa>(job, job.src + rowOffset, job.dst + rowOffset, 0, state);
    }
    return state;
}

}  // namespace
