/*
 * Checks the per-thread noise generator and ditherTerm. A thread's first use sees state 1 and a
 * fixed sequence of draws, and nested threads keep separate state. ditherTerm maps each draw r in
 * 0..32767 to exactly (32769 r - 2^29) / 2^30 in double.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/NoiseSource.h"
#include "tests/support/TestSupport.h"

TEST(NoiseSource, FreshThreadStartsAtOneAndDrawsTheKnownSequence) {
    onFreshThread([] {
        NoiseSource& noise = NoiseSource::forThisThread();
        EXPECT_EQ(noise.state(), 1u);
        EXPECT_EQ(noise.draw(), 41);
        EXPECT_EQ(noise.draw(), 18467);
        EXPECT_EQ(noise.draw(), 6334);
        EXPECT_EQ(noise.draw(), 26500);
    });
}

TEST(NoiseSource, EachThreadHasItsOwnState) {
    onFreshThread([] {
        NoiseSource::forThisThread().draw();
        // The inner thread draws 41 even though the outer thread already drew once. The outer
        // thread then goes on to 18467, so neither thread disturbed the other.
        onFreshThread([] { EXPECT_EQ(NoiseSource::forThisThread().draw(), 41); });
        EXPECT_EQ(NoiseSource::forThisThread().draw(), 18467);
    });
}

TEST(NoiseSource, NoiseScaleIsTwoOver32767InSinglePrecision) {
    EXPECT_EQ(bitsOf(noiseScale), 0x38800100u);
}

TEST(DitherTerm, IsExactlyTheScaledDrawAndNeverZero) {
    EXPECT_EQ(ditherTerm(0), -0.5);
    EXPECT_EQ(ditherTerm(32767), 0.5 - std::ldexp(1.0, -30));
    for (int r = 0; r <= 32767; ++r) {
        const double expected = (32769.0 * r - std::ldexp(1.0, 29)) / std::ldexp(1.0, 30);
        ASSERT_EQ(ditherTerm(r), expected) << r;
        // Zero is never reached: 32769 is odd, so 32769 r can never equal 2^29. The sign turns
        // between r = 16383 (536854527, below 2^29 = 536870912) and r = 16384.
        ASSERT_NE(ditherTerm(r), 0.0) << r;
        ASSERT_EQ(ditherTerm(r) < 0, r <= 16383) << r;
    }
}
