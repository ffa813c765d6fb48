// Pixel remapping: every pixel's red, green and blue, dithered, are scaled
// alike by the gain that the tone table gives for the pixel's brightness.
#pragma once

#include <cstdint>

#include "engine/FrameBuffers.h"
#include "engine/NoiseSource.h"

// Single-precision shares of the luminance (they add up to 0.99, so white has
// a luma of 251 or 252) and the double nearest one third for the gray value.
constexpr float redShare = 0.21f;
constexpr float greenShare = 0.71f;
constexpr float blueShare = 0.07f;
constexpr double oneThird = 1.0 / 3.0;

// Writes every pixel of `dst` (the source's geometry; it may be the source
// itself), three draws per pixel and three more for brightness index 0.
// Nothing is written and nothing drawn when w or h is 0 or less. Runs the
// fastest kernel this processor supports; every kernel gives the bytes and
// the noise state of remapPixelsReference.
void remapPixels(const SourceFrame& src, DestinationFrame dst, const int32_t toneTable[256],
                 float lumaWeight, float grayWeight, NoiseSource& noise);

// The same, pixel by pixel as the arithmetic is written: the reference that
// every fast kernel must match bit for bit.
void remapPixelsReference(const SourceFrame& src, DestinationFrame dst, const int32_t toneTable[256],
                          float lumaWeight, float grayWeight, NoiseSource& noise);
