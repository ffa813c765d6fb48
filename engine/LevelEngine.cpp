#include "engine/LevelEngine.h"

#include "host/InstanceData.h"

void correctFrame(InstanceData& record, const SourceFrame& src, DestinationFrame dst, NoiseSource& noise) {
    // First, measure the frame and mix its levels under the settings.
    const FrameLevels levels = analyseFrame(record, src);
    // Then build the tone table over the gray histogram, which is no longer needed.
    int32_t* toneTable = record.grayFrame;
    buildToneTable(levels, toneTable, noise);
    // Finally, remap every pixel through it.
    remapPixels(src, dst, toneTable, levels.lumaWeight, levels.grayWeight, noise);
}
