#include "engine/FrameAnalysis.h"

#include <cstring>

#include "engine/Settings.h"
#include "host/InstanceData.h"

CentreRect centreRectangle(int32_t w, int32_t h) {
    // Integer arithmetic in 64 bits so that any width the host may report
    // stays defined; the result fits whenever w and h do.
    return CentreRect{
        static_cast<int32_t>(w / 3),
        static_cast<int32_t>(h / 3),
        static_cast<int32_t>((2 * static_cast<int64_t>(w)) / 3),
        static_cast<int32_t>((2 * static_cast<int64_t>(h)) / 3),
    };
}

LevelStats measureLevels(const int32_t table[256]) {
    // Level 0 is never looked at: pure black counts for nothing.
    int32_t low = 1;
    while (low < 256 && table[low] == 0) ++low;

    int64_t total = 0;
    for (int32_t level = low; level < 256; ++level) total += table[level];
    const int64_t half = total / 2;

    // The median: the cursor stops one above the level that brings the
    // running count to half. Counts are never negative, so the cursor cannot
    // pass 256; the bound only keeps a corrupt table from leading it astray.
    int64_t running = 0;
    int32_t cursor = low;
    if (half >= 1) {
        do {
            running += table[cursor];
            ++cursor;
        } while (running < half && cursor <= 255);
    }
    const int32_t median = cursor;

    while (running < total && cursor <= 255) {
        running += table[cursor];
        ++cursor;
    }
    int32_t top = cursor;
    if (top > 255) top = 255;
    if (top == median) top = 255;
    return LevelStats{low, median, top};
}

namespace {

// One statistic blended over the four tables: frame against centre, then
// luma against gray, each product formed in this order.
double mixStatistic(int32_t lumaFrame, int32_t lumaCentre, int32_t grayFrame, int32_t grayCentre,
                    double frameWeight, double centreWeight, float lumaWeight, float grayWeight) {
    const double lumaPart =
        ((static_cast<double>(lumaFrame) * frameWeight + static_cast<double>(lumaCentre) * centreWeight) *
         static_cast<double>(levelScale)) * static_cast<double>(lumaWeight);
    const double grayPart =
        ((static_cast<double>(grayFrame) * frameWeight + static_cast<double>(grayCentre) * centreWeight) *
         static_cast<double>(levelScale)) * static_cast<double>(grayWeight);
    return lumaPart + grayPart;
}

}  // namespace

FrameLevels mixLevels(int32_t boost, int32_t colourWeighting, int32_t focus,
                      const LevelStats& lumaFrame, const LevelStats& lumaCentre,
                      const LevelStats& grayFrame, const LevelStats& grayCentre) {
    const double scale = static_cast<double>(settingScale);
    const double boostWeight = static_cast<double>(boost) * scale;
    FrameLevels levels{};
    levels.grayWeight = static_cast<float>(static_cast<double>(colourWeighting) * scale);
    levels.lumaWeight = static_cast<float>(1.0 - static_cast<double>(levels.grayWeight));
    const double centreWeight = static_cast<double>(focus) * scale;
    const double frameWeight = 1.0 - centreWeight;

    const auto mix = [&](int32_t LevelStats::*statistic) {
        return mixStatistic(lumaFrame.*statistic, lumaCentre.*statistic, grayFrame.*statistic,
                            grayCentre.*statistic, frameWeight, centreWeight, levels.lumaWeight,
                            levels.grayWeight);
    };

    levels.shadowLevel = static_cast<float>(mix(&LevelStats::lowLevel));
    levels.midLevel =
        static_cast<float>(mix(&LevelStats::medianLevel) * boostWeight + (1.0 - boostWeight) * 0.5);
    levels.highlightLevel =
        static_cast<float>(mix(&LevelStats::topLevel) * boostWeight + (1.0 - boostWeight));
    return levels;
}

namespace {

LevelStats histogramPass(const SourceFrame& src, int32_t table[256], int32_t x, int32_t y,
                         int32_t dx, int32_t dy, int type) {
    std::memset(table, 0, 256 * sizeof(int32_t));
    src.histogram(src.histogramContext, x, y, dx, dy, table, type);
    return measureLevels(table);
}

}  // namespace

FrameLevels analyseFrame(InstanceData& record, const SourceFrame& src) {
    const int32_t w = src.w;
    const int32_t h = src.h;
    const CentreRect centre = centreRectangle(w, h);

    const LevelStats lumaFrame = histogramPass(src, record.lumaFrame, 0, 0, w, h, histogramLuma);
    const LevelStats lumaCentre =
        histogramPass(src, record.lumaCentre, centre.x, centre.y, centre.dx, centre.dy, histogramLuma);
    const LevelStats grayFrame = histogramPass(src, record.grayFrame, 0, 0, w, h, histogramGray);
    const LevelStats grayCentre =
        histogramPass(src, record.grayCentre, centre.x, centre.y, centre.dx, centre.dy, histogramGray);

    // Each setting is read once per frame, after the passes: the dialog may
    // be writing the live record between frames.
    const int32_t boost = settingInRange(record.boost, boostSetting);
    const int32_t colourWeighting = settingInRange(record.colourWeighting, colourWeightingSetting);
    const int32_t focus = settingInRange(record.focus, focusSetting);
    return mixLevels(boost, colourWeighting, focus, lumaFrame, lumaCentre, grayFrame, grayCentre);
}
