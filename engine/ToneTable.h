// The tone table: for every brightness index 0..255 the value that a pixel of
// that brightness is to take, on a scale on which toneScale is full white.
// Three straight pieces (kept below the shadow level, a lower line to the
// mid-tone, an upper line to the highlight), each entry dithered by one draw.
#pragma once

#include <cstdint>

#include "engine/FrameAnalysis.h"
#include "engine/NoiseSource.h"

// 255.99 rounded to single precision: full white on the table's scale.
constexpr float toneScale = 255.99f;

// The working values of one table, kept for tests and for the preview plot.
struct ToneLines {
    int32_t shadowBound;   // first index past the shadow range
    int32_t midBound;      // first index past the lower range
    float lowerSlope, lowerOffset;
    float upperSlope, upperOffset;
};

// Writes all 256 entries with exactly 256 draws, in index order.
ToneLines buildToneTable(const FrameLevels& levels, int32_t toneTable[256], NoiseSource& noise);
