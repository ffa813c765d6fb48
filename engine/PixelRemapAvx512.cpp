// The remapping kernel for AVX-512 (F, VL, DQ, BW; built with those flags for
// this file alone; run only where the processor has them): eight double lanes
// in one register.
#include <immintrin.h>

#include "engine/PixelRemapKernel.h"

namespace {

struct Avx512 {
    static LaneDoubles toDoubles(LaneInts v) {
        return reinterpret_cast<LaneDoubles>(_mm512_cvtepi32_pd(reinterpret_cast<__m256i>(v)));
    }
    static LaneDoubles roundedToFloat(LaneDoubles v) {
        return reinterpret_cast<LaneDoubles>(_mm512_cvtps_pd(_mm512_cvtpd_ps(reinterpret_cast<__m512d>(v))));
    }
    static LaneDoubles truncatedToDoubles(LaneDoubles v) {
        return reinterpret_cast<LaneDoubles>(
            _mm512_roundscale_pd(reinterpret_cast<__m512d>(v), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
    }
    static unsigned laneBits(LaneInts lanes) {
        return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(reinterpret_cast<__m256i>(lanes))));
    }
    static LaneDoubles held(LaneDoubles v, double top) {
        const __m512d kept = _mm512_max_pd(reinterpret_cast<__m512d>(v), _mm512_setzero_pd());
        return reinterpret_cast<LaneDoubles>(_mm512_min_pd(kept, _mm512_set1_pd(top)));
    }
    static LaneDoubles gather(const double* table, LaneInts index) {
        return reinterpret_cast<LaneDoubles>(_mm512_i32gather_pd(reinterpret_cast<__m256i>(index), table, 8));
    }
};

}  // namespace

uint32_t remapKernelAvx512(const RemapJob& job, uint32_t state) { return remapFrame<Avx512>(job, state); }
