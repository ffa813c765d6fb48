// The single-precision block scheme: sixteen pixels per block, computed in
// float lanes, with the exact double blocks of PixelRemapKernel.h to fall back
// on. Included, like that header, by a kernel file built for its own
// instruction set, which supplies a few helpers.
//
// Why float is enough almost always: the output bytes depend on the double
// values only through truncations (luma, gray, the three products) and the
// limits at 0 and 255. Where the float value of each lies farther than
// `nearInteger` from every integer, its double value truncates alike, and the
// block's bytes are exactly the reference's. A block with any value that
// close is done again by the double kernel. The bound, with u = 2^-24:
//  - dithered red and green are computed exactly (see ditheredScaled), blue
//    with one rounding, |error| <= 255.5 u;
//  - gray: two sums, one third rounded to float and the product, every
//    factor (1 + e) with |e| <= u, so |error| <= 255.5 ((1 + u)^5 - 1)
//    < 7.7e-5; luma in the same way < 6.1e-5; a product below 256 with its
//    gain rounded to float < 256 ((1 + u)^3 - 1) < 4.6e-5. The double
//    values' own rounding adds less than 1e-12.
// All of these are well below nearInteger = 2^-13 (1.22e-4).
//
// The brightness index is not computed in floats: once luma and gray are the
// reference's integers, the reference's own double operations on them give
// it exactly, whatever the weights.
#pragma once

#include "engine/PixelRemapKernel.h"

namespace {

constexpr int widePixels = 16;

typedef int32_t WideInts __attribute__((vector_size(64)));
typedef uint32_t WideStates __attribute__((vector_size(64)));
typedef float WideFloats __attribute__((vector_size(64)));

struct WideJumps {
    uint32_t laneMultiplier[widePixels], laneIncrement[widePixels];
    uint32_t darkMultiplier[widePixels], darkIncrement[widePixels];
    NoiseJump byBlack[widePixels + 1];
    constexpr WideJumps()
        : laneMultiplier{}, laneIncrement{}, darkMultiplier{}, darkIncrement{}, byBlack{} {
        for (int j = 0; j < widePixels; ++j) {
            laneMultiplier[j] = noiseJump(3u * j + 1u).multiplier;
            laneIncrement[j] = noiseJump(3u * j + 1u).increment;
            darkMultiplier[j] = noiseJump(3u * j).multiplier;
            darkIncrement[j] = noiseJump(3u * j).increment;
        }
        for (int b = 0; b <= widePixels; ++b) byBlack[b] = noiseJump(3u * (widePixels + b));
    }
};
constexpr WideJumps wideJumps{};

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

// channel x 2^15 (given so) plus ditherTerm(draw) x 2^15, rounded to float
// once: (channel x 2^15 - 2^14 + draw) is an integer below 2^23 and so exact
// in float, draw x 2^-15 is exact, and their sum is rounded once, as the
// reference rounds channel + ditherTerm(draw) (exact in double) to float.
inline WideFloats ditheredScaled(WideInts channelScaled, WideInts draw) {
    const WideFloats whole = __builtin_convertvector(channelScaled + draw - 16384, WideFloats);
    return whole + __builtin_convertvector(draw, WideFloats) * unscale;
}

inline WideInts countBeforeWide(WideInts ones) {
    const WideInts zero = {};
    WideInts sum = ones;
    sum += __builtin_shuffle(sum, zero, WideInts{16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
    sum += __builtin_shuffle(sum, zero, WideInts{16, 16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    sum += __builtin_shuffle(sum, zero, WideInts{16, 16, 16, 16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    sum += __builtin_shuffle(sum, zero, WideInts{16, 16, 16, 16, 16, 16, 16, 16, 0, 1, 2, 3, 4, 5, 6, 7});
    return __builtin_shuffle(sum, zero, WideInts{16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
}

template <class Isa>
inline WideFloats distanceToInteger(WideFloats v) {
    return Isa::magnitude(v - Isa::nearest(v));
}

// Sixteen pixels at `src` in floats. Returns false, having written nothing
// and drawn nothing, where the block must be done exactly: a value near an
// integer, a brightness index of 0 on a pixel that is not pure black (or
// the reverse), or pure black pixels while entry 0 is not 0.
template <class Isa>
inline bool remapWideBlock(const ScaledGains& gains, double lumaWeight, double grayWeight, double half,
                           const uint8_t* src, uint8_t* dst, uint32_t& state) {
    WideInts pixels;
    std::memcpy(&pixels, src, sizeof pixels);
    __builtin_prefetch(src + 2048);
    const WideInts black = (pixels & 0xFFFFFF) == 0;
    const unsigned blackBits = Isa::wideLaneBits(black);
    if (blackBits != 0 && half != 0.0) return false;

    WideStates first = wideVector(wideJumps.laneMultiplier) * state + wideVector(wideJumps.laneIncrement);
    if (blackBits != 0) {
        const WideInts behind = countBeforeWide(-black);
        first = __builtin_shuffle(wideVector(wideJumps.darkMultiplier), behind) * first +
                __builtin_shuffle(wideVector(wideJumps.darkIncrement), behind);
    }
    const WideStates greenState = first * oneDraw.multiplier + oneDraw.increment;
    const WideStates blueState = greenState * oneDraw.multiplier + oneDraw.increment;

    const WideFloats red = ditheredScaled((pixels >> 1) & 0x7F8000, wideDraws(first));
    const WideFloats green = ditheredScaled((pixels << 7) & 0x7F8000, wideDraws(greenState));
    const WideFloats blue = ditheredScaled((pixels << 15) & 0x7F8000, wideDraws(blueState));

    const WideFloats luma = (blue * (blueShare * unscale) + green * (greenShare * unscale)) +
                            red * (redShare * unscale);
    const WideFloats gray = ((blue + green) + red) * (static_cast<float>(oneThird) * unscale);
    WideFloats nearest = distanceToInteger<Isa>(luma);
    const WideFloats grayDistance = distanceToInteger<Isa>(gray);
    nearest = grayDistance < nearest ? grayDistance : nearest;

    // Where the distances above pass, these are the reference's integer
    // luma and gray, and the index follows from them with the reference's
    // own double operations (limits taken before the truncation, where they
    // give its result for every value, NaN included).
    const WideInts index = Isa::brightnessIndex(__builtin_convertvector(luma, WideInts),
                                                __builtin_convertvector(gray, WideInts), lumaWeight, grayWeight);
    if (Isa::wideLaneBits((index == 0) ^ black) != 0) return false;

    // Black lanes read gain 0: their products are 0 and never near a limit.
    const WideFloats gain = Isa::lookUp(gains, index);
    const WideFloats low = WideFloats{} + 0.5f, high = WideFloats{} + 255.5f;
    WideFloats product[3] = {red * gain, green * gain, blue * gain};
    WideInts channelOut[3];
    for (int c = 0; c < 3; ++c) {
        // At or below 0.5 every channel is 0, at or above 255.5 it is 255.
        WideFloats& p = product[c];
        p = p < low ? low : p;
        p = p > high ? high : p;
        const WideFloats distance = distanceToInteger<Isa>(p);
        nearest = distance < nearest ? distance : nearest;
        channelOut[c] = __builtin_convertvector(p, WideInts);
    }
    if (Isa::wideLaneBits((WideInts)(nearest <= nearInteger)) != 0) return false;

    // A pure black pixel (entry 0 being 0) comes out (1, 1, 1).
    const WideInts out = (channelOut[2] | (channelOut[1] << 8) | (channelOut[0] << 16)) & ~black;
    const WideInts ones = black & 0x010101;
    const WideInts packed = out | ones;
    std::memcpy(dst, &packed, sizeof packed);
    state = wideJumps.byBlack[__builtin_popcount(blackBits)].apply(state);
    return true;
}

// Isa supplies, besides the double kernel's helpers: wideLaneBits(WideInts)
// -> one bit per lane from its sign, nearest(WideFloats) -> rounded to the
// nearest integer, magnitude(WideFloats) -> with the sign cleared, lookUp(const ScaledGains&, WideInts) -> the gains at the
// indices (0..255), and brightnessIndex(luma, gray, lumaWeight, grayWeight)
// -> truncate(luma x lumaWeight + gray x grayWeight) in double lanes, held
// within 0..255 first as held() does. Gathers are avoided: on some processors they are slower
// than a whole block's arithmetic.
template <class Isa>
uint32_t remapFrameWide(const RemapJob& job, uint32_t state) {
    ScaledGains gains;
    buildScaledGains(job, gains);
    const uint8_t* srcRow = job.src;
    uint8_t* dstRow = job.dst;
    for (int32_t y = 0; y < job.h; ++y) {
        int32_t x = 0;
        while (x + widePixels <= job.w) {
            const ptrdiff_t offset = 4 * static_cast<ptrdiff_t>(x);
            if (remapWideBlock<Isa>(gains, job.lumaWeight, job.grayWeight, job.darkHalf, srcRow + offset, dstRow + offset, state)) {
                x += widePixels;
                continue;
            }
            const int32_t end = x + widePixels;
            while (x < end) {
                if (x + blockPixels <= job.w) {
                    x = remapBlock<Isa>(job, srcRow, dstRow, x, state);
                } else {
                    const ptrdiff_t at = 4 * static_cast<ptrdiff_t>(x);
                    state = remapOnePixel(job, srcRow + at, dstRow + at, state);
                    ++x;
                }
            }
        }
        state = remapRowFrom<Isa>(job, srcRow, dstRow, x, state);
        srcRow += job.pitch;
        dstRow += job.pitch;
    }
    return state;
}

}  // namespace
