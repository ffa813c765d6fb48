#include "engine/ToneTable.h"

#include "engine/Saturate.h"

namespace {

// A bound as an index: truncated, and held within the table. Levels from
// settings within 0..300 always give bounds from 1 to 256.
int32_t boundOf(float level) {
    const int32_t bound =
        truncateSaturated(static_cast<double>(level) * static_cast<double>(toneScale));
    return bound > 256 ? 256 : bound;
}

double toneEntry(int32_t index, int draw, float slope, float offset) {
    return (static_cast<double>(index) + ditherTerm(draw)) * static_cast<double>(slope) +
           static_cast<double>(offset);
}

}  // namespace

ToneLines buildToneTable(const FrameLevels& levels, int32_t toneTable[256], NoiseSource& noise) {
    const double shadow = levels.shadowLevel;
    const double mid = levels.midLevel;
    const double highlight = levels.highlightLevel;
    const double scale = toneScale;
    ToneLines lines{};
    int32_t i = 0;

    lines.shadowBound = boundOf(levels.shadowLevel);
    for (; i < lines.shadowBound; ++i) {
        toneTable[i] = truncateSaturated(static_cast<double>(i) + ditherTerm(noise.draw()));
    }

    lines.midBound = boundOf(levels.midLevel);
    // When mid equals shadow the divisor is 0, but then the two bounds are
    // equal and the lower range writes nothing.
    lines.lowerSlope = static_cast<float>((0.5 - shadow) / (mid - shadow));
    lines.lowerOffset = static_cast<float>((((mid - 0.5) * shadow) * scale) / (mid - shadow));
    for (; i < lines.midBound; ++i) {
        toneTable[i] = truncateSaturated(toneEntry(i, noise.draw(), lines.lowerSlope, lines.lowerOffset));
    }

    const double upperSpan = highlight - mid;
    lines.upperSlope = static_cast<float>(0.5 / upperSpan);
    lines.upperOffset = static_cast<float>((((highlight * 0.5) - mid) * scale) / upperSpan);
    if (upperSpan == 0.0) {
        // The highlight level meets the mid-tone level: the upper line would
        // be vertical. Everything from there up is at or above the highlight
        // level, which the curve carries to full white, so these entries are
        // full white. Each still costs its draw, so the dither sequence does
        // not depend on this case.
        const int32_t fullWhite = truncateSaturated(scale);
        for (; i < 256; ++i) {
            noise.draw();
            toneTable[i] = fullWhite;
        }
    }
    for (; i < 256; ++i) {
        toneTable[i] = truncateSaturated(toneEntry(i, noise.draw(), lines.upperSlope, lines.upperOffset));
    }
    return lines;
}
