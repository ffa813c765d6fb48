// The pseudo-random source of all dithering.
//
// One linear congruential state per thread, 1 before the thread's first draw,
// never seeded: a thread's draws run on across frames and across every
// instance that the thread serves. It is the module's only state outside the
// instance records, and being per thread it needs no lock.
#pragma once

#include <cstdint>

class NoiseSource {
public:
    static constexpr uint32_t multiplier = 214013u;
    static constexpr uint32_t increment = 2531011u;

    constexpr explicit NoiseSource(uint32_t state = 1) : state_(state) {}

    // A value from 0 to 32767.
    int draw() {
        state_ = state_ * multiplier + increment;
        return static_cast<int>((state_ >> 16) & 0x7FFFu);
    }

    uint32_t state() const { return state_; }
    void setState(uint32_t state) { state_ = state; }

    // The calling thread's source. Hot loops copy it into a local and store
    // it back when they finish, so the per-thread lookup happens once.
    static NoiseSource& forThisThread();

private:
    uint32_t state_;
};

// 2/32767 rounded to single precision: exactly 32769 / 2^29.
constexpr float noiseScale = 6.1037019e-05f;

// One draw as a dither value: exactly (32769 r - 2^29) / 2^30, from -0.5 for
// r = 0 to 0.5 - 2^-30 for r = 32767, and never 0.
inline double ditherTerm(int r) {
    return (static_cast<double>(r) * static_cast<double>(noiseScale) - 1.0) * 0.5;
}
