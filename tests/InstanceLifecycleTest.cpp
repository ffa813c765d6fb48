/*
 * Tests the instance callbacks. initProc must write only the three defaults, start/end and the
 * summary callback must change nothing, and a byte-for-byte copy of an InstanceData must run like
 * its original. runOnce wraps a TestFrame in MemoryBitmaps, seeds the thread's noise source and
 * calls runProc. Runs started from the same state can then be compared byte for byte.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/RunProc.h"
#include "host/InstanceData.h"
#include "host/ScriptConfig.h"
#include "hostkit/MemoryBitmap.h"
#include "TestSupport.h"

namespace {

FilterActivation activationFor(InstanceData& mfd) {
    FilterActivation fa{};
    fa.filter_data = &mfd;
    return fa;
}

std::vector<uint8_t> runOnce(InstanceData& mfd, const TestFrame& in, uint32_t state) {
    TestFrame out(in.w(), in.h());
    MemoryBitmap src(const_cast<uint8_t*>(in.data()), in.w(), in.h(), static_cast<int32_t>(in.pitch()));
    MemoryBitmap dst(out.data(), in.w(), in.h(), static_cast<int32_t>(in.pitch()));
    FilterActivation fa = activationFor(mfd);
    fa.src = &src;
    fa.dst = &dst;
    // runProc draws noise, so each run starts from the given state to make outputs comparable.
    NoiseSource::forThisThread().setState(state);
    runProc(&fa, nullptr);
    return out.bytes();
}

}  // namespace

TEST(InstanceLifecycle, InitSetsTheDefaultsAndTouchesNothingElse) {
    InstanceData mfd;
    // Every byte starts as 0xC3; the memcmp below, with only the three settings patched into the
    // before copy, shows that nothing else was written.
    std::memset(&mfd, 0xC3, sizeof mfd);
    InstanceData before = mfd;
    FilterActivation fa = activationFor(mfd);
    EXPECT_EQ(initProc(&fa, nullptr), 0);
    EXPECT_EQ(mfd.boost, 0);
    EXPECT_EQ(mfd.colourWeighting, 150);
    EXPECT_EQ(mfd.focus, 150);
    before.boost = 0;
    before.colourWeighting = 150;
    before.focus = 150;
    EXPECT_EQ(0, std::memcmp(&before, &mfd, sizeof mfd));

    char line[64];
    scriptLineProc(&fa, nullptr, line, sizeof line);
    EXPECT_STREQ(line, "Config(0, 150, 150)");
}

TEST(InstanceLifecycle, StartEndAndSummaryDoNothing) {
    InstanceData mfd{};
    FilterActivation fa = activationFor(mfd);
    initProc(&fa, nullptr);
    const InstanceData before = mfd;
    EXPECT_EQ(startEndProc(&fa, nullptr), 0);
    char buffer[32];
    // A 0x77 fill detects any byte stringProc might write.
    std::memset(buffer, 0x77, sizeof buffer);
    stringProc(&fa, nullptr, buffer);
    for (char c : buffer) EXPECT_EQ(c, 0x77);
    EXPECT_EQ(0, std::memcmp(&before, &mfd, sizeof mfd));
}

TEST(InstanceLifecycle, ABytewiseCopyBehavesAsTheOriginalAndInstancesShareNothing) {
    TestFrame in(20, 12);
    fillRandom(in, 11);
    InstanceData first{};
    FilterActivation fa = activationFor(first);
    initProc(&fa, nullptr);
    // Settings changed after init; the copy taken below must carry them.
    first.boost = 300;
    first.colourWeighting = 40;

    InstanceData copy;
    std::memcpy(&copy, &first, sizeof first);
    InstanceData other{};
    FilterActivation fb = activationFor(other);
    initProc(&fb, nullptr);

    const std::vector<uint8_t> fromFirst = runOnce(first, in, 42u);
    // other keeps the defaults, so its differing output shows that first's settings took effect.
    const std::vector<uint8_t> fromOther = runOnce(other, in, 42u);
    const std::vector<uint8_t> fromCopy = runOnce(copy, in, 42u);
    EXPECT_EQ(fromFirst, fromCopy);
    EXPECT_NE(fromFirst, fromOther);
    EXPECT_EQ(other.boost, 0);
    EXPECT_EQ(first.boost, 300);
    // A second run after an end and a new start keeps the settings.
    startEndProc(&fa, nullptr);
    // startEndProc serves as both the end and the start callback, so it is called twice.
    startEndProc(&fa, nullptr);
    EXPECT_EQ(runOnce(first, in, 42u), fromFirst);
}
