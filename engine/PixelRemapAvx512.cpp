// The remapping kernel for AVX-512 (F, VL, DQ, BW; built with those flags for
// this file alone; run only where the processor has them): eight double lanes
// in one register.
#include <immintrin.h>

#include "engine/PixelRemapWideKernel.h"

namespace {

// Supplies the helpers that the double-lane remapFrame and the float-lane remapFrameWide call:
// eight doubles fill one 512-bit register, and eight 32-bit ints travel through one 256-bit
// register.
struct Avx512 {
    static LaneDoubles toDoubles(LaneInts v) {
        return reinterpret_cast<LaneDoubles>(_mm512_cvtepi32_pd(reinterpret_cast<__m256i>(v)));
    }
    static LaneDoubles roundedToFloat(LaneDoubles v) {
        // Narrows each double to float and widens it back, so double lanes carry exactly the
        // float-rounded value.
        return reinterpret_cast<LaneDoubles>(_mm512_cvtps_pd(_mm512_cvtpd_ps(reinterpret_cast<__m512d>(v))));
    }
    static LaneDoubles truncatedToDoubles(LaneDoubles v) {
        return reinterpret_cast<LaneDoubles>(
            _mm512_roundscale_pd(reinterpret_cast<__m512d>(v), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
    }
    static unsigned laneBits(LaneInts lanes) {
        // Gives one bit per lane from its sign, lane 0 in bit 0, so a comparison lane of all ones
        // gives 1.
        return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(reinterpret_cast<__m256i>(lanes))));
    }
    static LaneDoubles held(LaneDoubles v, double top) {
        // Takes max against zero before min against top: max returns its second operand when
        // either is NaN, so NaN becomes 0, -3 becomes 0 and 300 becomes top.
        const __m512d kept = _mm512_max_pd(reinterpret_cast<__m512d>(v), _mm512_setzero_pd());
        return reinterpret_cast<LaneDoubles>(_mm512_min_pd(kept, _mm512_set1_pd(top)));
    }
    static LaneDoubles gather(const double* table, LaneInts index) {
        // Reads eight doubles at table + 8 x index, so every index must lie inside the table.
        return reinterpret_cast<LaneDoubles>(_mm512_i32gather_pd(reinterpret_cast<__m256i>(index), table, 8));
    }
    static unsigned wideLaneBits(WideInts lanes) {
        return static_cast<unsigned>(_mm512_movepi32_mask(reinterpret_cast<__m512i>(lanes)));
    }
    static WideFloats nearest(WideFloats v) {
        return reinterpret_cast<WideFloats>(
            _mm512_roundscale_ps(reinterpret_cast<__m512>(v), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    }
    static __m256i blendIndex(__m256i luma, __m256i gray, double lumaWeight, double grayWeight) {
        const __m512d lumaPart = _mm512_mul_pd(_mm512_cvtepi32_pd(luma), _mm512_set1_pd(lumaWeight));
        const __m512d grayPart = _mm512_mul_pd(_mm512_cvtepi32_pd(gray), _mm512_set1_pd(grayWeight));
        const LaneDoubles blend = reinterpret_cast<LaneDoubles>(_mm512_add_pd(lumaPart, grayPart));
        // Holding before the truncating conversion keeps every lane within 0..255. For example,
        // luma 200 and gray 180 with both weights 0.5 give 190.
        return _mm512_cvttpd_epi32(reinterpret_cast<__m512d>(held(blend, 255.0)));
    }
    static WideFloats magnitude(WideFloats v) {
        return reinterpret_cast<WideFloats>(_mm512_abs_ps(reinterpret_cast<__m512>(v)));
    }
    static WideInts brightnessIndex(WideInts luma, WideInts gray, double lumaWeight, double grayWeight) {
        const __m512i l = reinterpret_cast<__m512i>(luma), g = reinterpret_cast<__m512i>(gray);
        // Double lanes take only eight values, so the sixteen lanes go through blendIndex as two
        // halves. Lanes 0..7 go back in the low half.
        const __m256i low = blendIndex(_mm512_castsi512_si256(l), _mm512_castsi512_si256(g), lumaWeight, grayWeight);
        const __m256i high = blendIndex(_mm512_extracti64x4_epi64(l, 1), _mm512_extracti64x4_epi64(g, 1), lumaWeight,
                                        grayWeight);
        return reinterpret_cast<WideInts>(_mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1));
    }
    // Eight two-register permutes, each over 32 gains, and a choice among
    // them by bits 5, 6 and 7 of the index.
    static WideFloats lookUp(const ScaledGains& gains, WideInts index) {
        const __m512i i = reinterpret_cast<__m512i>(index);
        __m512 quarter[4];
        for (int q = 0; q < 4; ++q) {
            const float* g = gains.of + 64 * q;
            // Each permute uses index bits 0..4 to pick one of 32 floats. Aligned loads need gains
            // 64-byte aligned, which alignas(64) and offsets of 256 bytes keep.
            const __m512 low = _mm512_permutex2var_ps(_mm512_load_ps(g), i, _mm512_load_ps(g + 16));
            const __m512 high = _mm512_permutex2var_ps(_mm512_load_ps(g + 32), i, _mm512_load_ps(g + 48));
            quarter[q] = _mm512_mask_blend_ps(_mm512_test_epi32_mask(i, _mm512_set1_epi32(32)), low, high);
        }
        const __mmask16 bit6 = _mm512_test_epi32_mask(i, _mm512_set1_epi32(64));
        const __m512 lower = _mm512_mask_blend_ps(bit6, quarter[0], quarter[1]);
        const __m512 upper = _mm512_mask_blend_ps(bit6, quarter[2], quarter[3]);
        return reinterpret_cast<WideFloats>(
            _mm512_mask_blend_ps(_mm512_test_epi32_mask(i, _mm512_set1_epi32(128)), lower, upper));
    }
};

}  // namespace

uint32_t remapKernelAvx512(const RemapJob& job, uint32_t state) { return remapFrame<Avx512>(job, state); }

// Returns the noise state after the frame, as the double kernel above does.
uint32_t remapKernelAvx512Single(const RemapJob& job, uint32_t state) { return remapFrameWide<Avx512>(job, state); }
