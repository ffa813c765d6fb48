// An instance's record from creation to its runs: what initProc, the start
// and end callbacks and the summary do to it, and a record copied byte for
// byte by the host working as the original.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/NoiseSource.h"
#include "host/InstanceData.h"
#include "hostkit/StandInHost.h"
#include "hostkit/SyntheticFrames.h"

namespace {

class InstanceLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(host.loadModule(error)) << error;
    }

    void create(FilterInstance& instance) {
        std::string error;
        ASSERT_TRUE(instance.create(error)) << error;
        ASSERT_NE(instance.record(), nullptr);
    }

    // One frame through the instance, from the given noise state.
    std::vector<uint8_t> runOnce(FilterInstance& instance, std::vector<uint8_t>& in, uint32_t state) {
        std::vector<uint8_t> out(in.size(), 0);
        HostBitmap src(in.data(), w, h, pitch), dst(out.data(), w, h, pitch);
        NoiseSource::forThisThread().setState(state);
        EXPECT_EQ(instance.run(src, dst), 0);
        return out;
    }

    static constexpr int32_t w = 20, h = 12, pitch = 4 * w;
    StandInHost host;
};

}  // namespace

TEST_F(InstanceLifecycle, InitSetsTheDefaultsAndTouchesNothingElse) {
    FilterInstance instance(host, 0xC3);
    create(instance);
    InstanceData expected;
    std::memset(&expected, 0xC3, sizeof expected);
    expected.boost = 0;
    expected.colourWeighting = 150;
    expected.focus = 150;
    EXPECT_EQ(0, std::memcmp(&expected, instance.record(), sizeof expected));
    EXPECT_EQ(instance.scriptLine(), "Config(0, 150, 150)");
}

TEST_F(InstanceLifecycle, StartEndAndSummaryDoNothing) {
    FilterInstance instance(host, 0x29);
    create(instance);
    InstanceData before;
    std::memcpy(&before, instance.record(), sizeof before);
    std::string error;
    EXPECT_TRUE(instance.start(error)) << error;
    char buffer[32];
    std::memset(buffer, 0x77, sizeof buffer);
    ASSERT_NE(host.definition().stringProc, nullptr);
    host.definition().stringProc(&instance.activation(), &host.functions(), buffer);
    for (char c : buffer) EXPECT_EQ(c, 0x77);
    EXPECT_TRUE(instance.end(error)) << error;
    EXPECT_EQ(0, std::memcmp(&before, instance.record(), sizeof before));
}

TEST_F(InstanceLifecycle, ABytewiseCopyBehavesAsTheOriginalAndInstancesShareNothing) {
    std::vector<uint8_t> in(size_t{pitch} * h);
    fillRandomFrame(in.data(), w, h, pitch, 11);
    FilterInstance first(host);
    create(first);
    first.record()->boost = 300;
    first.record()->colourWeighting = 40;

    // The host copies the record byte for byte into another instance's memory.
    FilterInstance copy(host, 0xEE);
    create(copy);
    std::memcpy(copy.recordBytes(), first.recordBytes(), sizeof(InstanceData));
    FilterInstance other(host);
    create(other);

    std::string error;
    ASSERT_TRUE(first.start(error) && copy.start(error) && other.start(error)) << error;
    const std::vector<uint8_t> fromFirst = runOnce(first, in, 42u);
    const std::vector<uint8_t> fromOther = runOnce(other, in, 42u);
    const std::vector<uint8_t> fromCopy = runOnce(copy, in, 42u);
    EXPECT_EQ(fromFirst, fromCopy);
    EXPECT_NE(fromFirst, fromOther);
    EXPECT_EQ(other.record()->boost, 0);
    EXPECT_EQ(first.record()->boost, 300);
    EXPECT_EQ(0, std::memcmp(first.toneTable(), copy.toneTable(), 256 * sizeof(int32_t)));
    // A second run after an end and a new start keeps the settings.
    ASSERT_TRUE(first.end(error) && first.start(error)) << error;
    EXPECT_EQ(runOnce(first, in, 42u), fromFirst);
    EXPECT_EQ(first.scriptLine(), "Config(300, 40, 150)");
}
