// The before/after picture: one frame as it came in and as the filter left
// it, side by side, with the frame's tone table drawn as a curve on a small
// plot in the corner of the corrected half.
#pragma once

#include <cstdint>
#include <vector>

#include "cli/FrameStreams.h"

// Returns the picture (32-bit pixels, no padding) and its geometry.
std::vector<uint8_t> composePreview(const uint8_t* before, const uint8_t* after, const FrameGeometry& frame,
                                    const int32_t toneTable[256], FrameGeometry& picture);
