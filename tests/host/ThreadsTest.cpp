// Two instances of the filter in one host, served at the same time by two of
// its threads, as a host that pipelines its filter chain does. Each thread
// draws from its own noise source, each instance has its own record and each
// frame its own bitmaps, so every thread's frames must come out exactly as
// the same instance gives them alone on a fresh thread. The test command also
// runs these tests under ThreadSanitizer.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "hostkit/SyntheticFrames.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr int32_t frameWidth = 256;
constexpr int32_t frameHeight = 192;
constexpr int32_t framePitch = 4 * frameWidth + 16;
constexpr int frameCount = 10;

using Frame = std::vector<uint8_t>;

struct Settings {
    int32_t boost, colourWeighting, focus;
};

// One filter instance as the host keeps it: its own record, set up by
// initProc and then given its settings by a replayed script line.
class HostedInstance {
public:
    HostedInstance(StandInHost& host, Settings settings)
        : instance_(filterInstanceWith(host, settings.boost, settings.colourWeighting, settings.focus)) {}

    Frame run(const Frame& input) {
        Frame output(input.size(), 0xEE);
        if (!instance_) return output;
        // The module only reads its source; the frame may be another thread's too.
        HostBitmap src(const_cast<uint8_t*>(input.data()), frameWidth, frameHeight, framePitch);
        HostBitmap dst(output.data(), frameWidth, frameHeight, framePitch);
        EXPECT_EQ(instance_->run(src, dst), 0);
        return output;
    }

private:
    std::unique_ptr<FilterInstance> instance_;
};

// A clip of natural and dark frames, the latter rich in pure black.
std::vector<Frame> clip(uint32_t seed) {
    std::vector<Frame> frames;
    for (int i = 0; i < frameCount; ++i) {
        Frame frame(static_cast<size_t>(framePitch) * frameHeight, 0x5C);
        if (i % 3 == 2) {
            fillDarkFrame(frame.data(), frameWidth, frameHeight, framePitch, seed + i);
        } else {
            fillNaturalFrame(frame.data(), frameWidth, frameHeight, framePitch, seed + i);
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

std::vector<Frame> aloneOnFreshThread(StandInHost& host, Settings settings, const std::vector<Frame>& inputs) {
    std::vector<Frame> outputs;
    onFreshThread([&] {
        HostedInstance instance(host, settings);
        for (const Frame& input : inputs) outputs.push_back(instance.run(input));
    });
    return outputs;
}

// Holds threads until all of them have arrived; usable again at once.
class Barrier {
public:
    explicit Barrier(int count) : count_(count) {}

    void arriveAndWait() {
        std::unique_lock<std::mutex> lock(mutex_);
        const unsigned long generation = generation_;
        if (++arrived_ == count_) {
            arrived_ = 0;
            ++generation_;
            released_.notify_all();
        } else {
            released_.wait(lock, [&] { return generation_ != generation; });
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    const int count_;
    int arrived_ = 0;
    unsigned long generation_ = 0;
};

// Frames handed from one stage of the chain to the next.
class HandOver {
public:
    void push(Frame frame) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            frames_.push_back(std::move(frame));
        }
        ready_.notify_one();
    }

    Frame pop() {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] { return !frames_.empty(); });
        Frame frame = std::move(frames_.front());
        frames_.pop_front();
        return frame;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Frame> frames_;
};

void expectSameFrames(const std::vector<Frame>& actual, const std::vector<Frame>& alone, const char* stage) {
    ASSERT_EQ(actual.size(), alone.size()) << stage;
    for (size_t i = 0; i < actual.size(); ++i) EXPECT_TRUE(actual[i] == alone[i]) << stage << ", frame " << i;
}

const Settings upstreamSettings{300, 40, 90};
const Settings downstreamSettings{180, 260, 300};

// The host, with the module loaded once for all its instances.
class Threads : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(loadModuleIntoHost(host)); }

    StandInHost host;
};

}  // namespace

// The chain's first instance works on frame k on one thread while its second
// instance works on frame k - 1, the first one's output, on another.
TEST_F(Threads, PipelinedChainGivesWhatEachInstanceGivesAlone) {
    const std::vector<Frame> inputs = clip(11);
    const std::vector<Frame> upstreamAlone = aloneOnFreshThread(host, upstreamSettings, inputs);
    const std::vector<Frame> downstreamAlone = aloneOnFreshThread(host, downstreamSettings, upstreamAlone);

    HostedInstance upstream(host, upstreamSettings);
    HostedInstance downstream(host, downstreamSettings);
    std::vector<Frame> upstreamOutputs, downstreamOutputs;
    HandOver handOver;
    Barrier start(2);
    std::thread first([&] {
        start.arriveAndWait();
        for (const Frame& input : inputs) {
            Frame output = upstream.run(input);
            upstreamOutputs.push_back(output);
            handOver.push(std::move(output));
        }
    });
    std::thread second([&] {
        start.arriveAndWait();
        for (int i = 0; i < frameCount; ++i) downstreamOutputs.push_back(downstream.run(handOver.pop()));
    });
    first.join();
    second.join();

    expectSameFrames(upstreamOutputs, upstreamAlone, "first instance");
    expectSameFrames(downstreamOutputs, downstreamAlone, "second instance");
}

// Both instances filter the same source frames, frame by frame in lockstep,
// so that every frame of one is processed while the other's is.
TEST_F(Threads, InstancesSideBySideGiveWhatEachGivesAlone) {
    const std::vector<Frame> inputs = clip(29);
    const std::vector<Frame> leftAlone = aloneOnFreshThread(host, upstreamSettings, inputs);
    const std::vector<Frame> rightAlone = aloneOnFreshThread(host, downstreamSettings, inputs);

    HostedInstance left(host, upstreamSettings);
    HostedInstance right(host, downstreamSettings);
    std::vector<Frame> leftOutputs, rightOutputs;
    Barrier eachFrame(2);
    const auto serve = [&](HostedInstance& instance, std::vector<Frame>& outputs) {
        for (const Frame& input : inputs) {
            eachFrame.arriveAndWait();
            outputs.push_back(instance.run(input));
        }
    };
    std::thread leftThread(serve, std::ref(left), std::ref(leftOutputs));
    std::thread rightThread(serve, std::ref(right), std::ref(rightOutputs));
    leftThread.join();
    rightThread.join();

    expectSameFrames(leftOutputs, leftAlone, "first instance");
    expectSameFrames(rightOutputs, rightAlone, "second instance");
}
