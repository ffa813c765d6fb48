// Under Wine, the 32-bit build's remapping kernels against its reference:
// every kernel the processor supports, on random, dark, black and near-black
// frames of odd widths and pitches, whole frames and noise states compared.
// Prints the kernels it ran and the one remapPixels chooses; exit status 0
// when all agree.
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/remap/PixelRemapDispatch.h"
#include "engine/ToneTable.h"
#include "hostkit/SyntheticFrames.h"

namespace {

// Advances the caller's seed by one linear congruential step and returns it, so a given starting
// seed always yields the same byte sequence.
uint32_t nextRandom(uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed;
}

// Contents 0 and 1 fill only the picture through the synthetic frame makers; 2 and 3 fill every
// byte of the buffer, including row padding and the trailing slack.
void fillFrame(std::vector<uint8_t>& bytes, int32_t w, int32_t h, ptrdiff_t pitch, int content, uint32_t seed) {
    switch (content) {
        case 0: fillNaturalFrame(bytes.data(), w, h, pitch, seed); break;
        case 1: fillDarkFrame(bytes.data(), w, h, pitch, seed); break;
        default:
            for (uint8_t& b : bytes) {
                b = static_cast<uint8_t>(nextRandom(seed) >> 24);
                if (content == 2) b %= 3;  // channels 0..2: index 0 for some pixels that are not black
                // Content 3 gives an all-black frame, padding included.
                if (content == 3) b = 0;
            }
    }
}

}  // namespace

int main() {
    int count = 0;
    // remapPaths reports its kernel count through `count`; unsupported kernels are listed here but
    // skipped in the comparison loop.
    const RemapPath* paths = remapPaths(count);
    for (int i = 0; i < count; ++i)
        std::printf("%s: %s\n", paths[i].name, paths[i].supported ? "tested" : "not supported here, skipped");
    std::printf("remapPixels runs %s\n", chosenRemapPath().name);

    // Nine widths, four contents and three level sets make 108 frames per supported kernel.
    const int32_t widths[] = {1, 2, 3, 5, 7, 8, 9, 33, 100};
    const FrameLevels levels[] = {{0.05f, 0.45f, 0.95f, 0.5f, 0.5f},
                                  {0.0078125f, 0.0625f, 0.5f, 0.666666627f, 0.333333343f},
                                  {0.6f, 0.5f, 1.0f, 0.0f, 1.0f}};
    uint32_t state = 1;
    int failures = 0, runs = 0;
    for (const FrameLevels& level : levels) {
        for (int content = 0; content < 4; ++content) {
            for (int32_t w : widths) {
                const int32_t h = 6;
                // Rows carry 4*(w%3) bytes of padding: width 5 gives a pitch of 20+8 = 28, width 9
                // gives 36+0 = 36, so some frames have padded rows and some do not.
                const ptrdiff_t pitch = 4 * w + 4 * (w % 3);
                std::vector<uint8_t> in(static_cast<size_t>(pitch) * h + 16);
                fillFrame(in, w, h, pitch, content, state);
                int32_t table[256];
                // The reference and each kernel start from the state the table left, so every
                // remap of a frame sees the same noise sequence.
                NoiseSource tableNoise(state);
                buildToneTable(level, table, tableNoise);
                const SourceFrame src{in.data(), w, h, pitch, nullptr, nullptr};

                // 0xAB in every byte means comparing whole buffers also catches writes into
                // padding or slack and any pixel left unwritten.
                std::vector<uint8_t> expected(in.size(), 0xAB);
                NoiseSource reference(tableNoise.state());
                remapPixelsReference(src, DestinationFrame{expected.data()}, table, level.lumaWeight,
                                     level.grayWeight, reference);
                for (int i = 0; i < count; ++i) {
                    if (!paths[i].supported) continue;
                    ++runs;
                    std::vector<uint8_t> out(in.size(), 0xAB);
                    NoiseSource noise(tableNoise.state());
                    remapPixelsWith(paths[i].kernel, src, DestinationFrame{out.data()}, table, level.lumaWeight,
                                    level.grayWeight, noise);
                    // A kernel must also end with the reference's noise state, so it has to draw
                    // exactly as many noise values.
                    if (out != expected || noise.state() != reference.state()) {
                        ++failures;
                        std::printf("MISMATCH: %s, content %d, width %d\n", paths[i].name, content, w);
                    }
                }
                // Each frame's seed comes from the previous table noise, so the run is fixed by
                // the starting state 1.
                state = tableNoise.state() * 69069u + 1u;
            }
        }
    }
    std::printf("%d runs, %d mismatches\n", runs, failures);
    // With no supported kernel nothing was compared, and that also counts as failure.
    return failures == 0 && runs > 0 ? 0 : 1;
}
