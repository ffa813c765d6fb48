// The remapping kernels built into the module, and the choice among them,
// made once per process from what the processor supports.
#pragma once

#include "engine/remap/PixelRemap.h"
#include "engine/remap/PixelRemapJob.h"

// A remapping kernel as the dispatch knows it.
struct RemapPath {
    const char* name;
    RemapKernel kernel;
    // This processor (and its operating system) executes the kernel's
    // instructions: the tests run every such kernel.
    bool runs;
    // The kernel is worth choosing here: it runs, and is not slowed by an
    // instruction that this processor does slowly.
    bool preferred;
};

// What the dispatch asks of the processor.
struct ProcessorFeatures {
    bool sse2, avx2;
    bool fma;           // fused multiply-add on 256-bit vectors (FMA3)
    bool avx512;        // F, VL, DQ and BW
    bool quickGathers;  // gathers cost less than the permutes they replace
};

// The name of the kernel that remapPixels would run on a processor with
// `features`.
const char* preferredRemapPathFor(const ProcessorFeatures& features);

// Every kernel built in, the least demanding first; `count` receives their number.
const RemapPath* remapPaths(int& count);

// The kernel that remapPixels runs: the last preferred one of remapPaths,
// unless the benchmarks have forced another.
const RemapPath& chosenRemapPath();

// Makes remapPixels run `path` (one that runs here) from now on, for
// measuring one kernel through the whole filter.
void forceRemapPath(const RemapPath& path);

// remapPixels through the given kernel.
void remapPixelsWith(RemapKernel kernel, const SourceFrame& src, DestinationFrame dst,
                     const int32_t toneTable[256], float lumaWeight, float grayWeight, NoiseSource& noise);
