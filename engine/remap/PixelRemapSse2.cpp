// The remapping kernel for SSE2, the least that every x86 processor we run on
// has (the 32-bit module is built for it too).
#include <emmintrin.h>

#include "engine/remap/PixelRemapKernel.h"

namespace {

// Sse2 supplies the helpers that remapFrame<Sse2> calls. SSE2 registers hold two doubles or four
// 32-bit ints, so each helper copies its eight-lane vector into parts with memcpy and works part
// by part.
struct Sse2 {
    static constexpr bool eightLaneRegisters = false;
    static LaneDoubles toDoubles(LaneInts v) {
        __m128i part[2];
        std::memcpy(part, &v, sizeof v);
        // _mm_cvtepi32_pd converts only the two low ints, so unpackhi_epi64 first moves each
        // part's high pair down; the lanes come out in order 0..7.
        __m128d out[4] = {_mm_cvtepi32_pd(part[0]), _mm_cvtepi32_pd(_mm_unpackhi_epi64(part[0], part[0])),
                          _mm_cvtepi32_pd(part[1]), _mm_cvtepi32_pd(_mm_unpackhi_epi64(part[1], part[1]))};
        LaneDoubles d;
        std::memcpy(&d, out, sizeof d);
        return d;
    }
    static LaneDoubles roundedToFloat(LaneDoubles v) {
        __m128d part[4];
        std::memcpy(part, &v, sizeof v);
        // The trip through float rounds each lane to single precision, as the reference rounds
        // dithered red and green.
        for (__m128d& p : part) p = _mm_cvtps_pd(_mm_cvtpd_ps(p));
        std::memcpy(&v, part, sizeof v);
        return v;
    }
    static LaneDoubles truncatedToDoubles(LaneDoubles v) {
        __m128d part[4];
        std::memcpy(part, &v, sizeof v);
        // Truncates toward zero by way of 32-bit ints, as luma and gray are truncated in the
        // reference.
        for (__m128d& p : part) p = _mm_cvtepi32_pd(_mm_cvttpd_epi32(p));
        std::memcpy(&v, part, sizeof v);
        return v;
    }
    static unsigned laneBits(LaneInts lanes) {
        __m128i low, high;
        std::memcpy(&low, &lanes, sizeof low);
        std::memcpy(&high, reinterpret_cast<const char*>(&lanes) + sizeof low, sizeof high);
        // movemask takes each lane's sign bit, so a lane of -1 sets its bit: bits 0..3 come from
        // the low part and bits 4..7 from the high part.
        return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(low)) |
                                     (_mm_movemask_ps(_mm_castsi128_ps(high)) << 4));
    }
    static LaneDoubles held(LaneDoubles v, double top) {
        __m128d part[4];
        std::memcpy(part, &v, sizeof v);
        const __m128d zero = _mm_setzero_pd();
        const __m128d ceiling = _mm_set1_pd(top);
        // max then min keeps each lane within 0..top; with top 255, -3 becomes 0 and 300 becomes
        // 255.
        for (__m128d& p : part) p = _mm_min_pd(_mm_max_pd(p, zero), ceiling);
        std::memcpy(&v, part, sizeof v);
        return v;
    }
    static LaneStates lanesAt(LaneStates values, LaneInts index) {
        LaneStates picked;
        // SSE2 has no variable permute of 32-bit lanes, so the lanes are picked one by one.
        for (int j = 0; j < blockPixels; ++j) picked[j] = values[index[j] & (blockPixels - 1)];
        return picked;
    }
    static LaneDoubles gather(const double* table, LaneInts index) {
        // SSE2 has no gather, so the table is read lane by lane; every index must lie within the
        // table.
        return LaneDoubles{table[index[0]], table[index[1]], table[index[2]], table[index[3]],
                           table[index[4]], table[index[5]], table[index[6]], table[index[7]]};
    }
};

}  // namespace

// Runs the shared double-lane frame loop with these helpers and returns the noise state as
// remapFrame leaves it.
uint32_t remapKernelSse2(const RemapJob& job, uint32_t state) { return remapFrame<Sse2>(job, state); }
