// What the remapping kernels share: one frame's work as plain data, the
// per-frame tables made from the tone table, and the exact per-pixel step
// that every kernel falls back to.
#pragma once

#include <cstddef>
#include <cstdint>

// The span of the dither noise of index-0 pixels: 32767 and the double
// nearest 1/32767.
constexpr double darkNoiseSpan = 32767.0;
constexpr double darkNoiseScale = 1.0 / 32767.0;

struct RemapJob {
    const uint8_t* src;
    uint8_t* dst;
    ptrdiff_t pitch;
    int32_t w;
    int32_t h;
    const int32_t* toneTable;
    // gains[i] = entry i / i for i from 1 to 255: the same correctly rounded
    // double that the division per pixel gives. gains[0] is never used.
    const double* gains;
    double lumaWeight;
    double grayWeight;
    // truncate(entry 0 x 0.5): the spread of the noise of index-0 pixels.
    double darkHalf;
};

// A kernel remaps the whole frame from the noise state `state` and returns
// the state after its last draw.
using RemapKernel = uint32_t (*)(const RemapJob& job, uint32_t state);

// One pixel exactly as the reference does it; returns the state after its
// three (or six) draws. Not inline: kernels built for wider instruction sets
// must not lend their code to the reference.
uint32_t remapOnePixel(const RemapJob& job, const uint8_t* srcPixel, uint8_t* dstPixel, uint32_t state);

// Eight pixels at a time in double precision lanes.
uint32_t remapKernelSse2(const RemapJob& job, uint32_t state);
uint32_t remapKernelAvx2(const RemapJob& job, uint32_t state);
uint32_t remapKernelAvx512(const RemapJob& job, uint32_t state);
// In single precision, eight pixels at a time with AVX2 and sixteen with
// AVX-512, falling back to double lanes wherever a value comes near a
// truncation or limit; gathered, the gains are read by gathers instead of
// permutes.
uint32_t remapKernelAvx2Single(const RemapJob& job, uint32_t state);
uint32_t remapKernelAvx512Single(const RemapJob& job, uint32_t state);
uint32_t remapKernelAvx512SingleGathered(const RemapJob& job, uint32_t state);
