// The remapping kernel for AVX-512 (F, VL, DQ, BW; built with those flags for
// this file alone; run only where the processor has them): eight double lanes
// in one register.
#include <immintrin.h>

#include "engine/remap/PixelRemapWideKernel.h"

namespace {

// Static helpers that the block scheme of PixelRemapKernel.h and the wide single-precision kernel
// call through their Isa parameter. Eight 32-bit lanes fill a 256-bit register and eight doubles
// fill a 512-bit one.
struct Avx512 {
    // Eight 32-bit lanes fit in one register here, so zeroLanes and chosen use vector comparison
    // and select rather than the subtraction, shift and mask path.
    static constexpr bool eightLaneRegisters = true;
    // Sixteen 32-bit lanes per 512-bit register, matching the sixteen pixels at a time of the
    // AVX-512 single-precision kernels.
    static constexpr int lanes = 16;
    static constexpr bool gridChecks = false;
    static LaneDoubles toDoubles(LaneInts v) {
        return reinterpret_cast<LaneDoubles>(_mm512_cvtepi32_pd(reinterpret_cast<__m256i>(v)));
    }
    // The narrowing conversion rounds each double to single precision in the current rounding
    // mode, and widening back is exact. This reproduces the reference's rounding of red and green.
    static LaneDoubles roundedToFloat(LaneDoubles v) {
        return reinterpret_cast<LaneDoubles>(_mm512_cvtps_pd(_mm512_cvtpd_ps(reinterpret_cast<__m512d>(v))));
    }
    // Scale 0 with round-toward-zero keeps the result in doubles, so -0.7 becomes -0.0. That is
    // the -0 that remapBlock notes changes nothing.
    static LaneDoubles truncatedToDoubles(LaneDoubles v) {
        return reinterpret_cast<LaneDoubles>(
            _mm512_roundscale_pd(reinterpret_cast<__m512d>(v), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
    }
    // Reads each 32-bit lane's sign bit; lanes -1, 0, -1, 0, ... give bits 0b0101 and upwards.
    static unsigned laneBits(LaneInts lanes) {
        return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(reinterpret_cast<__m256i>(lanes))));
    }
    // The maximum returns its second operand when either is NaN, so v must come first: a NaN lane
    // becomes 0 before the minimum.
    static LaneDoubles held(LaneDoubles v, double top) {
        const __m512d kept = _mm512_max_pd(reinterpret_cast<__m512d>(v), _mm512_setzero_pd());
        return reinterpret_cast<LaneDoubles>(_mm512_min_pd(kept, _mm512_set1_pd(top)));
    }
    // Only the low three bits of each index lane select a lane; countBefore supplies 0..7.
    static LaneStates lanesAt(LaneStates values, LaneInts index) {
        return reinterpret_cast<LaneStates>(
            _mm256_permutevar8x32_epi32(reinterpret_cast<__m256i>(values), reinterpret_cast<__m256i>(index)));
    }
    // Scale 8 is the size of a double; the indices come from limitedTruncated, so they lie in
    // 0..255.
    static LaneDoubles gather(const double* table, LaneInts index) {
        return reinterpret_cast<LaneDoubles>(_mm512_i32gather_pd(reinterpret_cast<__m256i>(index), table, 8));
    }
    static WideInts widenedBytes(ByteLanes bytes) {
        return reinterpret_cast<WideInts>(_mm512_cvtepu8_epi32(reinterpret_cast<__m128i>(bytes)));
    }
    // Sets bit j where lane j is zero: lanes 0, 5, 0, 7 give 0b0101.
    static unsigned zeroBits(WideInts v) {
        const __m512i all = reinterpret_cast<__m512i>(v);
        return _mm512_testn_epi32_mask(all, all);
    }
    // Turns a bit mask back into lanes of -1 where set and 0 elsewhere.
    static WideInts laneMask(unsigned bits) {
        return reinterpret_cast<WideInts>(_mm512_movm_epi32(static_cast<__mmask16>(bits)));
    }
    // An ordered comparison, so a NaN lane never sets its bit.
    static unsigned atMostBits(WideFloats v, float limit) {
        return _mm512_cmp_ps_mask(reinterpret_cast<__m512>(v), _mm512_set1_ps(limit), _CMP_LE_OQ);
    }
    static WideFloats smaller(WideFloats a, WideFloats b) {
        return reinterpret_cast<WideFloats>(_mm512_min_ps(reinterpret_cast<__m512>(a), reinterpret_cast<__m512>(b)));
    }
    static WideFloats larger(WideFloats a, WideFloats b) {
        return reinterpret_cast<WideFloats>(_mm512_max_ps(reinterpret_cast<__m512>(a), reinterpret_cast<__m512>(b)));
    }
    // A shuffle index of -1 zeroes its byte, so each lane becomes its upper 16 bits moved to bits
    // 8..23: 0xABCD1234 gives 0x00ABCD00.
    static WideInts bytesDown(FloatBlock<16>::States s) {
        const __m512i order =
            _mm512_broadcast_i32x4(_mm_setr_epi8(-1, 2, 3, -1, -1, 6, 7, -1, -1, 10, 11, -1, -1, 14, 15, -1));
        return reinterpret_cast<WideInts>(_mm512_shuffle_epi8(reinterpret_cast<__m512i>(s), order));
    }
    static WideFloats fused(WideFloats a, WideFloats b, WideFloats c) {
        return reinterpret_cast<WideFloats>(_mm512_fmadd_ps(reinterpret_cast<__m512>(a), reinterpret_cast<__m512>(b),
                                                            reinterpret_cast<__m512>(c)));
    }
    static WideFloats truncate(WideFloats v) {
        return reinterpret_cast<WideFloats>(
            _mm512_roundscale_ps(reinterpret_cast<__m512>(v), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
    }
    // Scale 0 with round-to-nearest gives v minus its nearest integer, in -0.5..0.5: 2.7 gives
    // about -0.3.
    static WideFloats offInteger(WideFloats v) {
        return reinterpret_cast<WideFloats>(
            _mm512_reduce_ps(reinterpret_cast<__m512>(v), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    }
    static WideFloats nearerToInteger(WideFloats a, WideFloats b) {
        // Range operation 2 (the smaller magnitude) with the sign cleared.
        return reinterpret_cast<WideFloats>(
            _mm512_range_ps(reinterpret_cast<__m512>(a), reinterpret_cast<__m512>(b), 0x0A));
    }
    // Signed saturation to 16 bits, then unsigned to 8, per 128-bit lane:
    // bytes blue 0..3, green 0..3, red 0..3, zero; then into pixel order.
    static WideInts packedPixels(WideInts red, WideInts green, WideInts blue) {
        const __m512i blueGreen =
            _mm512_packs_epi32(reinterpret_cast<__m512i>(blue), reinterpret_cast<__m512i>(green));
        const __m512i redZero = _mm512_packs_epi32(reinterpret_cast<__m512i>(red), _mm512_setzero_si512());
        // Unsigned saturation here clamps each channel to 0..255.
        const __m512i bytes = _mm512_packus_epi16(blueGreen, redZero);
        // Byte 4k+c of a pixel takes byte k + 4c: pixel 0 gathers bytes 0, 4, 8 and 12, giving
        // blue | green << 8 | red << 16, the layout remapBlock writes.
        const __m512i order =
            _mm512_broadcast_i32x4(_mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
        return reinterpret_cast<WideInts>(_mm512_shuffle_epi8(bytes, order));
    }
    // Uses the low five bits of each slot to pick among 32 entries held in two registers; the
    // aligned loads need table on a 64-byte boundary.
    static WideInts slotLookUp(const uint32_t* table, WideInts slot) {
        return reinterpret_cast<WideInts>(_mm512_permutex2var_epi32(
            _mm512_load_si512(table), reinterpret_cast<__m512i>(slot), _mm512_load_si512(table + 16)));
    }
    // h 0 converts lanes 0..7 and any other h lanes 8..15; float to double is exact.
    static LaneDoubles halfToDoubles(WideFloats v, int h) {
        const __m512 all = reinterpret_cast<__m512>(v);
        return reinterpret_cast<LaneDoubles>(
            _mm512_cvtps_pd(h == 0 ? _mm512_castps512_ps256(all) : _mm512_extractf32x8_ps(all, 1)));
    }
    static LaneDoubles halfIntsToDoubles(WideInts v, int h) {
        const __m512i all = reinterpret_cast<__m512i>(v);
        return reinterpret_cast<LaneDoubles>(
            _mm512_cvtepi32_pd(h == 0 ? _mm512_castsi512_si256(all) : _mm512_extracti64x4_epi64(all, 1)));
    }
    // low fills lanes 0..7 and high fills lanes 8..15, the inverse of halfIntsToDoubles.
    static WideInts joinHalves(LaneInts low, LaneInts high) {
        return reinterpret_cast<WideInts>(_mm512_inserti64x4(
            _mm512_castsi256_si512(reinterpret_cast<__m256i>(low)), reinterpret_cast<__m256i>(high), 1));
    }
    // The table's values by eight permutes of 32 entries and a choice among
    // them by the index's upper three bits.
    static WideFloats lookUp(const float* table, WideInts index) {
        const __m512i i = reinterpret_cast<__m512i>(index);
        __m512 quarter[4];
        for (int q = 0; q < 4; ++q) {
            const float* g = table + 64 * q;
            // Each permute uses the index's low five bits, covering entries 0..31 and then 32..63
            // of a group of 64.
            const __m512 low = _mm512_permutex2var_ps(_mm512_load_ps(g), i, _mm512_load_ps(g + 16));
            const __m512 high = _mm512_permutex2var_ps(_mm512_load_ps(g + 32), i, _mm512_load_ps(g + 48));
            // Bit 5 (value 32) chooses between the two halves of the group.
            quarter[q] = _mm512_mask_blend_ps(_mm512_test_epi32_mask(i, _mm512_set1_epi32(32)), low, high);
        }
        // Bit 6 chooses the quarter within each half of the table, and bit 7 the half. Index 200
        // (128 + 64 + 8) ends at quarter 3, low permute, entry 8: table[200].
        const __mmask16 bit6 = _mm512_test_epi32_mask(i, _mm512_set1_epi32(64));
        const __m512 lower = _mm512_mask_blend_ps(bit6, quarter[0], quarter[1]);
        const __m512 upper = _mm512_mask_blend_ps(bit6, quarter[2], quarter[3]);
        return reinterpret_cast<WideFloats>(
            _mm512_mask_blend_ps(_mm512_test_epi32_mask(i, _mm512_set1_epi32(128)), lower, upper));
    }
};

// The same with the table's values gathered: fewer operations than the
// permutes, but only where a gather is quick, which the dispatch decides.
struct Avx512Gathered : Avx512 {
    // Scale 4 is the size of a float. This reads the same table[index] per lane as the permutes do
    // for indices 0..255.
    static WideFloats lookUp(const float* table, WideInts index) {
        return reinterpret_cast<WideFloats>(_mm512_i32gather_ps(reinterpret_cast<__m512i>(index), table, 4));
    }
};

}  // namespace

// The double-lane block kernel, eight pixels per block.
uint32_t remapKernelAvx512(const RemapJob& job, uint32_t state) { return remapFrame<Avx512>(job, state); }

uint32_t remapKernelAvx512Single(const RemapJob& job, uint32_t state) { return remapFrameWide<Avx512>(job, state); }

// The dispatch marks this one preferred only where gathers are quick.
uint32_t remapKernelAvx512SingleGathered(const RemapJob& job, uint32_t state) {
    return remapFrameWide<Avx512Gathered>(job, state);
}
