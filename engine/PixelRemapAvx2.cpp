// The remapping kernel for AVX2 (built with -mavx2 for this file alone; run
// only where the processor has it).
#include <immintrin.h>

#include "engine/PixelRemapKernel.h"

namespace {

struct Avx2 {
    static unsigned laneBits(LaneInts lanes) {
        return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(reinterpret_cast<__m256i>(lanes))));
    }
    static LaneDoubles gather(const double* table, LaneInts index) {
        const __m256i all = reinterpret_cast<__m256i>(index);
        const __m256d low = _mm256_i32gather_pd(table, _mm256_castsi256_si128(all), 8);
        const __m256d high = _mm256_i32gather_pd(table, _mm256_extracti128_si256(all, 1), 8);
        LaneDoubles gains;
        std::memcpy(&gains, &low, sizeof low);
        std::memcpy(reinterpret_cast<char*>(&gains) + sizeof low, &high, sizeof high);
        return gains;
    }
};

}  // namespace

uint32_t remapKernelAvx2(const RemapJob& job, uint32_t state) { return remapFrame<Avx2>(job, state); }
