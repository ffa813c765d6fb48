// The remapping kernel for AVX2 on eight double lanes, in two registers
// (built with -mavx2 for this file alone; run only where the processor has
// it).
#include "engine/remap/PixelRemapAvx2Lanes.h"

uint32_t remapKernelAvx2(const RemapJob& job, uint32_t state) { return remapFrame<Avx2>(job, state); }
