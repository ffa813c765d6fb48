// The AVX2 operations on eight lanes that both AVX2 kernels share: doubles in
// two registers, 32-bit integers in one. Included only by the kernels' own
// files, each built with its own instruction-set flags; like the kernel
// templates, it lives in an anonymous namespace, so that each file keeps its
// own copy, built with its own flags, and the linker never trades one for
// another.
#pragma once

#include <immintrin.h>

#include "engine/remap/PixelRemapKernel.h"

namespace {

struct Avx2 {
    static constexpr bool eightLaneRegisters = true;
    static LaneDoubles toDoubles(LaneInts v) {
        const __m256i all = reinterpret_cast<__m256i>(v);
        __m256d out[2] = {_mm256_cvtepi32_pd(_mm256_castsi256_si128(all)),
                          _mm256_cvtepi32_pd(_mm256_extracti128_si256(all, 1))};
        LaneDoubles d;
        std::memcpy(&d, out, sizeof d);
        return d;
    }
    static LaneDoubles roundedToFloat(LaneDoubles v) {
        __m256d part[2];
        std::memcpy(part, &v, sizeof v);
        for (__m256d& p : part) p = _mm256_cvtps_pd(_mm256_cvtpd_ps(p));
        std::memcpy(&v, part, sizeof v);
        return v;
    }
    static LaneDoubles truncatedToDoubles(LaneDoubles v) {
        __m256d part[2];
        std::memcpy(part, &v, sizeof v);
        for (__m256d& p : part) p = _mm256_round_pd(p, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        std::memcpy(&v, part, sizeof v);
        return v;
    }
    static unsigned laneBits(LaneInts lanes) {
        return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(reinterpret_cast<__m256i>(lanes))));
    }
    static LaneDoubles held(LaneDoubles v, double top) {
        __m256d part[2];
        std::memcpy(part, &v, sizeof v);
        const __m256d zero = _mm256_setzero_pd();
        const __m256d ceiling = _mm256_set1_pd(top);
        for (__m256d& p : part) p = _mm256_min_pd(_mm256_max_pd(p, zero), ceiling);
        std::memcpy(&v, part, sizeof v);
        return v;
    }
    static LaneStates lanesAt(LaneStates values, LaneInts index) {
        return reinterpret_cast<LaneStates>(
            _mm256_permutevar8x32_epi32(reinterpret_cast<__m256i>(values), reinterpret_cast<__m256i>(index)));
    }
    static LaneDoubles gather(const double* table, LaneInts index) {
        const __m256i all = reinterpret_cast<__m256i>(index);
        // The masked form with every lane set gathers all four; it also keeps
        // GCC from warning about the plain form's undefined starting value.
        const __m256d everyLane = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
        const __m256d low = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), table,
                                                     _mm256_castsi256_si128(all), everyLane, 8);
        const __m256d high = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), table,
                                                      _mm256_extracti128_si256(all, 1), everyLane, 8);
        LaneDoubles gains;
        std::memcpy(&gains, &low, sizeof low);
        std::memcpy(reinterpret_cast<char*>(&gains) + sizeof low, &high, sizeof high);
        return gains;
    }
};

}  // namespace
