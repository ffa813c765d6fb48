// Chooses the remapping kernel once, and prepares each frame's tables for it.
#include "engine/remap/PixelRemapDispatch.h"

#include <cpuid.h>

#include <atomic>

#include "engine/Saturate.h"

namespace {

// AVX-512 FP16 (CPUID leaf 7, EDX bit 23); asked of the processor directly,
// since not every compiler we build with names it. The caller has already
// checked that the system saves the AVX-512 registers.
bool hasHalfPrecisionArithmetic() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (edx & (1u << 23)) != 0;
}

constexpr int pathCount = 6;

// Every kernel built in, for a processor with `features`.
void describePaths(const ProcessorFeatures& features, RemapPath (&paths)[pathCount]) {
    const bool sse2 = features.sse2, avx2 = features.avx2, avx512 = features.avx512;
    const bool avx2Fused = avx2 && features.fma;
    const RemapPath described[pathCount] = {
        {"SSE2", remapKernelSse2, sse2, sse2},
        {"AVX2", remapKernelAvx2, avx2, avx2},
        {"AVX2 single", remapKernelAvx2Single, avx2Fused, avx2Fused},
        {"AVX-512", remapKernelAvx512, avx512, avx512},
        {"AVX-512 single", remapKernelAvx512Single, avx512, avx512},
        {"AVX-512 single, gathered", remapKernelAvx512SingleGathered, avx512, avx512 && features.quickGathers},
    };
    for (int i = 0; i < pathCount; ++i) paths[i] = described[i];
}

// The last preferred one.
int choice(const RemapPath* paths) {
    int chosen = 0;
    for (int i = 0; i < pathCount; ++i)
        if (paths[i].preferred) chosen = i;
    return chosen;
}

ProcessorFeatures thisProcessor() {
    // __builtin_cpu_supports also checks that the system saves the wider
    // registers; the kernels' flags are exactly the features tested here.
    __builtin_cpu_init();
    ProcessorFeatures features{};
    features.sse2 = __builtin_cpu_supports("sse2") != 0;
    features.avx2 = __builtin_cpu_supports("avx2") != 0;
    features.fma = __builtin_cpu_supports("fma") != 0;
    features.avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
    // Gathers are quick only on processors made after the fix for gather
    // data sampling; elsewhere the microcode's remedy makes each one cost
    // more than the permutes it replaces. Half-precision arithmetic (AVX-512
    // FP16) came with the first such processors, and stands for them here.
    features.quickGathers = features.avx512 && hasHalfPrecisionArithmetic();
    return features;
}

// Every kernel built in, described once for this processor.
struct BuiltPaths {
    RemapPath of[pathCount];
    BuiltPaths() { describePaths(thisProcessor(), of); }
};

const RemapPath* builtPaths() {
    static const BuiltPaths paths;
    return paths.of;
}

const RemapPath* choosePath() {
    const RemapPath* paths = builtPaths();
    return &paths[choice(paths)];
}

std::atomic<const RemapPath*>& chosenPath() {
    static std::atomic<const RemapPath*> chosen{choosePath()};
    return chosen;
}

}  // namespace

const RemapPath* remapPaths(int& count) {
    count = pathCount;
    return builtPaths();
}

const char* preferredRemapPathFor(const ProcessorFeatures& features) {
    RemapPath paths[pathCount];
    describePaths(features, paths);
    return paths[choice(paths)].name;
}

const RemapPath& chosenRemapPath() { return *chosenPath().load(std::memory_order_relaxed); }

void forceRemapPath(const RemapPath& path) { chosenPath().store(&path, std::memory_order_relaxed); }

void remapPixelsWith(RemapKernel kernel, const SourceFrame& src, DestinationFrame dst,
                     const int32_t toneTable[256], float lumaWeight, float grayWeight, NoiseSource& noise) {
    if (src.w <= 0 || src.h <= 0) return;
    // entry / index for every index: a correctly rounded division gives the
    // same double here as per pixel.
    double gains[256];
    gains[0] = 0.0;
    for (int i = 1; i < 256; ++i) gains[i] = static_cast<double>(toneTable[i]) / static_cast<double>(i);
    const RemapJob job{src.data,   dst.data,  src.pitch, src.w, src.h, toneTable, gains, lumaWeight, grayWeight,
                       static_cast<double>(truncateSaturated(static_cast<double>(toneTable[0]) * 0.5))};
    noise.setState(kernel(job, noise.state()));
}

void remapPixels(const SourceFrame& src, DestinationFrame dst, const int32_t toneTable[256], float lumaWeight,
                 float grayWeight, NoiseSource& noise) {
    remapPixelsWith(chosenRemapPath().kernel, src, dst, toneTable, lumaWeight, grayWeight, noise);
}
