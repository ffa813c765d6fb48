// The remapping kernel for SSE2, the least that every x86 processor we run on
// has (the 32-bit module is built for it too).
#include <emmintrin.h>

#include "engine/PixelRemapKernel.h"

namespace {

struct Sse2 {
    static unsigned laneBits(LaneInts lanes) {
        __m128i low, high;
        std::memcpy(&low, &lanes, sizeof low);
        std::memcpy(&high, reinterpret_cast<const char*>(&lanes) + sizeof low, sizeof high);
        return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(low)) |
                                     (_mm_movemask_ps(_mm_castsi128_ps(high)) << 4));
    }
    static LaneDoubles gather(const double* table, LaneInts index) {
        return LaneDoubles{table[index[0]], table[index[1]], table[index[2]], table[index[3]],
                           table[index[4]], table[index[5]], table[index[6]], table[index[7]]};
    }
};

}  // namespace

uint32_t remapKernelSse2(const RemapJob& job, uint32_t state) { return remapFrame<Sse2>(job, state); }
