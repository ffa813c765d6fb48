// The remapping kernel for AVX2 on eight float lanes, in one register, with
// its exact stages in double lanes (built with -mavx2 -mfma for this file
// alone; run only where the processor has both).
#include "engine/remap/PixelRemapAvx2Lanes.h"
#include "engine/remap/PixelRemapWideKernel.h"

namespace {

// Eight float lanes in one register.
struct Avx2Single : Avx2 {
    static constexpr int lanes = 8;
    static constexpr bool gridChecks = true;

    static __m256i bits(LaneInts v) { return reinterpret_cast<__m256i>(v); }
    static __m256 bits(LaneFloats v) { return reinterpret_cast<__m256>(v); }
    static LaneInts ints(__m256i v) { return reinterpret_cast<LaneInts>(v); }
    static LaneFloats floats(__m256 v) { return reinterpret_cast<LaneFloats>(v); }

    static LaneInts widenedBytes(ByteLanes bytes) {
        return ints(_mm256_cvtepu8_epi32(reinterpret_cast<__m128i>(bytes)));
    }
    static unsigned zeroBits(LaneInts v) {
        return static_cast<unsigned>(
            _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(bits(v), _mm256_setzero_si256()))));
    }
    static LaneInts laneMask(unsigned laneBits) {
        const __m256i laneBit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
        const __m256i set = _mm256_and_si256(_mm256_set1_epi32(static_cast<int>(laneBits)), laneBit);
        return ints(_mm256_cmpeq_epi32(set, laneBit));
    }
    static unsigned atMostBits(LaneFloats v, float limit) {
        return static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(bits(v), _mm256_set1_ps(limit), _CMP_LE_OQ)));
    }
    static LaneFloats smaller(LaneFloats a, LaneFloats b) { return floats(_mm256_min_ps(bits(a), bits(b))); }
    static LaneFloats larger(LaneFloats a, LaneFloats b) { return floats(_mm256_max_ps(bits(a), bits(b))); }
    static LaneInts bytesDown(LaneStates s) {
        const __m256i order = _mm256_setr_epi8(-1, 2, 3, -1, -1, 6, 7, -1, -1, 10, 11, -1, -1, 14, 15, -1,
                                               -1, 2, 3, -1, -1, 6, 7, -1, -1, 10, 11, -1, -1, 14, 15, -1);
        return ints(_mm256_shuffle_epi8(reinterpret_cast<__m256i>(s), order));
    }
    static LaneFloats fused(LaneFloats a, LaneFloats b, LaneFloats c) {
        return floats(_mm256_fmadd_ps(bits(a), bits(b), bits(c)));
    }
    static LaneFloats truncate(LaneFloats v) {
        return floats(_mm256_round_ps(bits(v), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
    }
    // |v less its nearest integer|, exact: below 2^23 in magnitude v and its
    // nearest integer are both multiples of v's last bit and differ by at
    // most 0.5; above, v is an integer.
    static LaneFloats offInteger(LaneFloats v) {
        const __m256 off = _mm256_sub_ps(bits(v), _mm256_round_ps(bits(v), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
        return floats(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), off));
    }
    // Signed saturation to 16 bits, then unsigned to 8, per 128-bit lane:
    // bytes blue 0..3, green 0..3, red 0..3, zero; then into pixel order.
    static LaneInts packedPixels(LaneInts red, LaneInts green, LaneInts blue) {
        const __m256i blueGreen = _mm256_packs_epi32(bits(blue), bits(green));
        const __m256i redZero = _mm256_packs_epi32(bits(red), _mm256_setzero_si256());
        const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,
                                               0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
        return ints(_mm256_shuffle_epi8(_mm256_packus_epi16(blueGreen, redZero), order));
    }
    static LaneFloats lookUp(const float* table, LaneInts index) {
        return floats(_mm256_i32gather_ps(table, bits(index), 4));
    }
    static LaneDoubles halfToDoubles(LaneFloats v, int) {
        const __m256d part[2] = {_mm256_cvtps_pd(_mm256_castps256_ps128(bits(v))),
                                 _mm256_cvtps_pd(_mm256_extractf128_ps(bits(v), 1))};
        LaneDoubles d;
        std::memcpy(&d, part, sizeof d);
        return d;
    }
    static LaneDoubles halfIntsToDoubles(LaneInts v, int) { return toDoubles(v); }
};

}  // namespace

uint32_t remapKernelAvx2Single(const RemapJob& job, uint32_t state) { return remapFrameWide<Avx2Single>(job, state); }
