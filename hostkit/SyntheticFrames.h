// Reproducible test pictures for tests and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>

// Natural-looking content: soft gradients across the frame, fine grain, a
// darker vignette and a patch of pure black in one corner.
void fillNaturalFrame(uint8_t* data, int32_t w, int32_t h, ptrdiff_t pitch, uint32_t seed);

// A dim frame in which about a third of the pixels are pure black.
void fillDarkFrame(uint8_t* data, int32_t w, int32_t h, ptrdiff_t pitch, uint32_t seed);

// A bright frame: most pixels near white, a share of them at pure white and a
// few mid-tones.
void fillBrightFrame(uint8_t* data, int32_t w, int32_t h, ptrdiff_t pitch, uint32_t seed);

// Every byte of every pixel random, the unused fourth byte included.
void fillRandomFrame(uint8_t* data, int32_t w, int32_t h, ptrdiff_t pitch, uint32_t seed);
