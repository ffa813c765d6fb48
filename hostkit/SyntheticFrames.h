// Reproducible test pictures for tests, benchmarks and the frames on which
// every build must agree. Each picture is drawn row by row from `data`,
// `pitch` bytes apart (negative for a frame drawn from its last row), and
// depends only on its size and seed.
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

// Every kind of synthetic content, by name, for tables of cases:
//   natural, random, dark, bright: the pictures above;
//   steps: gray bands of the exact levels 0, 1, 128, 254 and 255, whose
//     statistics sit on the edges of the level scale;
//   black: nothing but level 0, the unused byte included;
//   nearBlack: random channels of 0, 1 and 2, so that pixels that are not
//     pure black still come to the bottom of the tone table;
//   saturated: random pixels, each with one channel at 255.
enum class FrameContent { natural, random, dark, bright, steps, black, nearBlack, saturated };

const char* contentName(FrameContent content);

void fillFrame(FrameContent content, uint8_t* data, int32_t w, int32_t h, ptrdiff_t pitch, uint32_t seed);
