// Jump-ahead for the noise source: k draws map a state s to A_k s + C_k
// (mod 2^32), so the states of many draws ahead can be had at once.
#pragma once

#include <cstdint>

#include "engine/NoiseSource.h"

struct NoiseJump {
    uint32_t multiplier;
    uint32_t increment;

    constexpr uint32_t apply(uint32_t state) const { return state * multiplier + increment; }
};

// The affine map of k single draws, composed one draw at a time (k is small:
// a block of pixels at most).
constexpr NoiseJump noiseJump(unsigned k) {
    NoiseJump jump{1u, 0u};
    for (unsigned i = 0; i < k; ++i) {
        jump.multiplier = jump.multiplier * NoiseSource::multiplier;
        jump.increment = jump.increment * NoiseSource::multiplier + NoiseSource::increment;
    }
    return jump;
}
