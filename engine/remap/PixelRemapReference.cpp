// The reference remapping: one pixel after another, each step as the
// arithmetic is written. The fast kernels are checked against it.
#include "engine/remap/PixelRemap.h"

#include <cmath>
#include <cstring>

#include "engine/remap/PixelRemapJob.h"
#include "engine/Saturate.h"

namespace {

inline int32_t brightnessIndex(double ditheredRed, double ditheredGreen, double ditheredBlue,
                               double lumaWeight, double grayWeight) {
    const int32_t luma = truncateSaturated((static_cast<double>(blueShare) * ditheredBlue +
                                            static_cast<double>(greenShare) * ditheredGreen) +
                                           static_cast<double>(redShare) * ditheredRed);
    const int32_t gray = truncateSaturated(((ditheredBlue + ditheredGreen) + ditheredRed) * oneThird);
    const int32_t index = truncateSaturated(static_cast<double>(luma) * lumaWeight +
                                            static_cast<double>(gray) * grayWeight);
    // Weights from settings within 0..300 keep the index in 0..255; the
    // table is never read outside its entries whatever the weights.
    return index < 0 ? 0 : index > 255 ? 255 : index;
}

// One channel of a pixel whose brightness index is 0: a fresh draw spread
// around the entry. With entry 0 (always, for settings within 0..300) the
// channel comes out 1.
inline int darkChannel(int draw, int32_t darkHalf) {
    const double spread =
        ((static_cast<double>(draw) * static_cast<double>(darkHalf)) * 2.0 - darkNoiseSpan) * darkNoiseScale;
    return channelLimited(std::fabs(std::trunc(spread)));
}

// One pixel: its draws, its brightness, its gain and its output, in the
// order the noise must be drawn.
inline uint32_t remapPixel(uint32_t pixel, const int32_t toneTable[256], double lumaShare,
                           double grayShare, NoiseSource& noise) {
    const int blue = pixel & 0xFF;
    const int green = (pixel >> 8) & 0xFF;
    const int red = (pixel >> 16) & 0xFF;

    // Red and green are rounded to single precision after dithering; blue
    // stays double.
    const double ditheredRed = static_cast<float>(red + ditherTerm(noise.draw()));
    const double ditheredGreen = static_cast<float>(green + ditherTerm(noise.draw()));
    const double ditheredBlue = blue + ditherTerm(noise.draw());

    const int32_t toneIndex = brightnessIndex(ditheredRed, ditheredGreen, ditheredBlue, lumaShare, grayShare);
    const int32_t entry = toneTable[toneIndex];

    int redOut, greenOut, blueOut;
    if (toneIndex != 0) {
        const double gain = static_cast<double>(entry) / static_cast<double>(toneIndex);
        redOut = channelLimited(ditheredRed * gain);
        greenOut = channelLimited(ditheredGreen * gain);
        blueOut = channelLimited(ditheredBlue * gain);
    } else {
        const int32_t darkHalf = truncateSaturated(static_cast<double>(entry) * 0.5);
        redOut = darkChannel(noise.draw(), darkHalf);
        greenOut = darkChannel(noise.draw(), darkHalf);
        blueOut = darkChannel(noise.draw(), darkHalf);
    }
    return static_cast<uint32_t>(blueOut) | (static_cast<uint32_t>(greenOut) << 8) |
           (static_cast<uint32_t>(redOut) << 16);
}

}  // namespace

void remapPixelsReference(const SourceFrame& src, DestinationFrame dst, const int32_t toneTable[256],
                          float lumaWeight, float grayWeight, NoiseSource& threadNoise) {
    if (src.w <= 0 || src.h <= 0) return;
    NoiseSource noise = threadNoise;
    const double lumaShare = lumaWeight;
    const double grayShare = grayWeight;

    for (int32_t y = 0; y < src.h; ++y) {
        // Each row from the frame's start: stepping a pointer on past the
        // last row would leave the buffer, which is undefined even unread.
        const uint8_t* srcRow = src.data + static_cast<ptrdiff_t>(y) * src.pitch;
        uint8_t* dstRow = dst.data + static_cast<ptrdiff_t>(y) * src.pitch;
        for (int32_t x = 0; x < src.w; ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, srcRow + 4 * static_cast<ptrdiff_t>(x), sizeof pixel);
            const uint32_t out = remapPixel(pixel, toneTable, lumaShare, grayShare, noise);
            std::memcpy(dstRow + 4 * static_cast<ptrdiff_t>(x), &out, sizeof out);
        }
    }
    threadNoise = noise;
}

uint32_t remapOnePixel(const RemapJob& job, const uint8_t* srcPixel, uint8_t* dstPixel, uint32_t state) {
    NoiseSource noise(state);
    uint32_t pixel;
    std::memcpy(&pixel, srcPixel, sizeof pixel);
    const uint32_t out = remapPixel(pixel, job.toneTable, job.lumaWeight, job.grayWeight, noise);
    std::memcpy(dstPixel, &out, sizeof out);
    return noise.state();
}
