// Frame analysis: four level histograms, reduced to low, median and top
// levels, mixed under the settings into the frame's shadow, mid-tone and
// highlight levels.
#pragma once

#include <cstdint>

#include "engine/FrameBuffers.h"

struct InstanceData;

// The statistics of one histogram, on the 0..255 level scale.
struct LevelStats {
    int32_t lowLevel;     // first occupied level from 1 up; 256 when none
    int32_t medianLevel;  // one above the level where the running count reaches half
    int32_t topLevel;     // one above the highest occupied level, or 255
};

// Levels as fractions of full scale (level L stands for L x levelScale), and
// the shares of the two brightness measures. All single precision.
struct FrameLevels {
    float shadowLevel;
    float midLevel;
    float highlightLevel;
    float grayWeight;
    float lumaWeight;
};

// 1/300 and 1/255 rounded to single precision. Settings and levels are scaled
// by multiplying with these, never by dividing.
constexpr float settingScale = 0.0033333334f;
constexpr float levelScale = 0.0039215689f;

// The centre rectangle: a third of the way in, two thirds wide and high
// (doubling before dividing), so it never reaches past the frame.
struct CentreRect {
    int32_t x, y, dx, dy;
};
CentreRect centreRectangle(int32_t w, int32_t h);

LevelStats measureLevels(const int32_t table[256]);

FrameLevels mixLevels(int32_t boost, int32_t colourWeighting, int32_t focus,
                      const LevelStats& lumaFrame, const LevelStats& lumaCentre,
                      const LevelStats& grayFrame, const LevelStats& grayCentre);

// Zeroes and fills the four histogram tables of the record through the
// frame's histogram function, reduces them, and mixes them under the record's
// settings (each read once, after the four passes).
FrameLevels analyseFrame(InstanceData& record, const SourceFrame& src);
