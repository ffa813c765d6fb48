// How the reference histogram counts, shared by its builds for each
// instruction set (ReferenceHistogram*.cpp), each of which supplies the level
// formulas over a whole vector of pixels.
//
// Counting is by pairs: two levels make one 16-bit index into a table of
// 65536 counts, so that one increment counts two pixels. A count at
// (first, second) belongs to both levels, so which pixels are paired makes
// no difference, and the vector code may hand its levels over in any order.
// The pairs go round two tables, so that runs of one pair (flat areas, black
// borders) do not wait on their own previous increment. At the end of a call
// both tables are folded into the 256 counts and left zero for the next call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "hostkit/ReferenceHistogram.h"

namespace histogram {

constexpr int pairTables = 2;

struct PairCounts {
    // A quarter of a page apart, so that the same pair in two tables never
    // looks to the processor like a store and a load at one address (equal
    // low 12 bits), which would make it wait.
    struct alignas(64) Table {
        uint32_t of[65536];
        uint32_t apart[256];
    } table[pairTables];
};

// The calling thread's tables, all zero between calls.
PairCounts& threadPairCounts();

// Levels supplies: `step`, the pixels done at once (a multiple of 8, at most
// 64); `vector(pixels, out)`, which writes the `step` levels of `step` pixels
// to out in any order; and `level(pixel)` for the pixels left at the end of
// a row.
template <class Levels>
void countRows(const uint8_t* first, ptrdiff_t pitch, int64_t rows, int64_t columns, int32_t* table) {
    PairCounts& pairs = threadPairCounts();
    uint32_t* t0 = pairs.table[0].of;
    uint32_t* t1 = pairs.table[1].of;
    uint32_t single[256] = {};

    for (int64_t row = 0; row < rows; ++row) {
        const uint8_t* p = first + row * pitch;
        int64_t x = 0;
        for (; x + Levels::step <= columns; x += Levels::step) {
            alignas(64) uint8_t levels[Levels::step];
            Levels::vector(p + 4 * x, levels);
            for (int i = 0; i < Levels::step; i += 8) {
                uint64_t eight;
                std::memcpy(&eight, levels + i, sizeof eight);
                ++t0[eight & 0xFFFF];
                ++t1[(eight >> 16) & 0xFFFF];
                ++t0[(eight >> 32) & 0xFFFF];
                ++t1[eight >> 48];
            }
        }
        for (; x < columns; ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, p + 4 * x, sizeof pixel);
            ++single[Levels::level(pixel)];
        }
    }

    // Fold: the count at (first, second), index first | second << 8, adds to
    // both levels; every count read is zeroed.
    uint32_t asFirst[256] = {};
    for (int second = 0; second < 256; ++second) {
        uint32_t* r0 = t0 + 256 * second;
        uint32_t* r1 = t1 + 256 * second;
        uint32_t asSecond = 0;
        for (int firstLevel = 0; firstLevel < 256; ++firstLevel) {
            const uint32_t count = r0[firstLevel] + r1[firstLevel];
            asSecond += count;
            asFirst[firstLevel] += count;
            r0[firstLevel] = 0;
            r1[firstLevel] = 0;
        }
        single[second] += asSecond;
    }
    for (int level = 0; level < 256; ++level)
        table[level] += static_cast<int32_t>(single[level] + asFirst[level]);
}

// The level of one pixel, for the ends of rows; each instruction set's
// vector formulas derive from these.
struct LumaPixel {
    static uint8_t level(uint32_t p) {
        return static_cast<uint8_t>(lumaLevel((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
    }
};

struct GrayPixel {
    static uint8_t level(uint32_t p) {
        return static_cast<uint8_t>(grayLevel((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
    }
};

void countSse2(const uint8_t*, ptrdiff_t, int64_t, int64_t, int32_t*, int);
void countAvx2(const uint8_t*, ptrdiff_t, int64_t, int64_t, int32_t*, int);
void countAvx512(const uint8_t*, ptrdiff_t, int64_t, int64_t, int32_t*, int);

}  // namespace histogram
