#include "engine/RunProc.h"

#include "engine/LevelEngine.h"
#include "host/InstanceData.h"

void correctFrame(InstanceData& mfd, const SourceFrame& src, DestinationFrame dst, NoiseSource& noise) {
    // First, measure the frame and mix its levels under the settings.
    const FrameLevels levels = analyseFrame(mfd, src);
    // Then build the tone table over the gray histogram, which is no longer needed.
    int32_t* toneTable = mfd.grayFrame;
    buildToneTable(levels, toneTable, noise);
    // Finally, remap every pixel through it.
    remapPixels(src, dst, toneTable, levels.lumaWeight, levels.grayWeight, noise);
}

namespace {

void hostHistogram(const void* bitmap, int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t* table,
                   int type) {
    static_cast<const VBitmap*>(bitmap)->Histogram(x, y, dx, dy, table, type);
}

}  // namespace

int TQ_CDECL runProc(const FilterActivation* fa, const FilterFunctions*) {
    const VFBitmap& source = *fa->src;
    // Width and height are read once; analysis and remapping both use them,
    // and the destination has the source's geometry and pitch.
    const SourceFrame src{reinterpret_cast<const uint8_t*>(source.data), source.w, source.h,
                          source.pitch, hostHistogram, &source};
    const DestinationFrame dst{reinterpret_cast<uint8_t*>(fa->dst->data)};
    correctFrame(instanceOf(fa), src, dst, NoiseSource::forThisThread());
    return 0;
}
