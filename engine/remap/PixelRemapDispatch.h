// The remapping kernels built into the module, and the choice among them,
// made once per process from what the processor supports.
#pragma once

#include "engine/remap/PixelRemap.h"
#include "engine/remap/PixelRemapJob.h"

struct RemapPath {
    const char* name;
    RemapKernel kernel;
    bool supported;  // by this processor (and its operating system)
};

// Every kernel built in, the least demanding first; `count` receives their number.
const RemapPath* remapPaths(int& count);

// The kernel that remapPixels runs: the last supported one of remapPaths.
const RemapPath& chosenRemapPath();

// remapPixels through the given kernel.
void remapPixelsWith(RemapKernel kernel, const SourceFrame& src, DestinationFrame dst,
                     const int32_t toneTable[256], float lumaWeight, float grayWeight, NoiseSource& noise);
