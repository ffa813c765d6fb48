// The before/after picture: one frame as it came in and as the filter left
// it, side by side, with the frame's tone table drawn as a curve on a small
// plot in the corner of the corrected half.
#pragma once

#include <cstdint>
#include <vector>

#include "cli/FrameStreams.h"

// Both frames, and the picture returned with its geometry, are 32-bit
// pixels with no padding, rows top to bottom (the first row in memory is the
// image's top row).
std::vector<uint8_t> composePreview(const uint8_t* before, const uint8_t* after, const FrameGeometry& frame,
                                    const int32_t toneTable[256], FrameGeometry& picture);
