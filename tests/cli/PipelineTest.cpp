// The run's stages side by side (cli/FramePipeline.h), over stages that
// stand in for the source, the filter and the sink: every item reaches the
// writer in file order, the filter sees the frames in order on one thread
// and each frame's own pixels, the frames' memory is a few slots used over
// and over, and a failure in any stage ends the run at once at its item.
// The test command also runs these under ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
}

#include "cli/FramePipeline.h"

namespace {

const FrameGeometry geometry{16, 8};

enum class Stage { none, read, filter, write };

// Items 'f' (a frame) and 'p' (a packet of another stream), in file order;
// `failing` fails at item `failAt`.
class ScriptedStages : public PipelineStages {
public:
    ScriptedStages(std::string items, Stage failing = Stage::none, int64_t failAt = -1)
        : items_(std::move(items)), failing_(failing), failAt_(failAt), packet_(av_packet_alloc()) {
        av_new_packet(packet_, 32);
    }
    ~ScriptedStages() override { av_packet_free(&packet_); }

    FrameSource::Item readItem(PipelineSlot& slot, const AVPacket*& packet, bool, std::string& error) override {
        const int64_t item = read_++;
        if (failing_ == Stage::read && item == failAt_) {
            error = "cannot read item " + std::to_string(item);
            return FrameSource::Item::failed;
        }
        if (item >= static_cast<int64_t>(items_.size())) return FrameSource::Item::end;
        if (items_[static_cast<size_t>(item)] == 'p') {
            packet_->pts = item;  // the source's packet changes with every call
            packet = packet_;
            return FrameSource::Item::packet;
        }
        std::memset(slot.sourceFrame.get(), static_cast<int>(item & 0x7F), geometry.bytes());
        slot.timing.pts = item;
        return FrameSource::Item::frame;
    }

    bool filterFrame(PipelineSlot& slot, Failure& failure) override {
        filterThreads_.insert(std::this_thread::get_id());
        if (failing_ == Stage::filter && slot.sequence == failAt_) {
            failure = Failure{"cannot filter item " + std::to_string(slot.sequence)};
            return false;
        }
        for (uint64_t i = 0; i < geometry.bytes(); ++i) slot.outputFrame[i] = slot.sourceFrame[i] ^ 0x80;
        filtered_ += std::to_string(slot.frameIndex) + " ";
        return true;
    }

    bool writeItem(const PipelineSlot& slot, Failure& failure) override {
        if (failing_ == Stage::write && slot.sequence == failAt_) {
            failure = Failure{"cannot write item " + std::to_string(slot.sequence)};
            return false;
        }
        if (slot.item == FrameSource::Item::packet) {
            written_ += "p" + std::to_string(slot.packet->pts) + " ";
            return true;
        }
        frameSlots_.insert(&slot);
        // The frame written is this item's, as the filter left it.
        const bool own = slot.timing.pts == slot.sequence && slot.outputFrame[0] == ((slot.sequence & 0x7F) ^ 0x80) &&
                         slot.outputFrame[geometry.bytes() - 1] == slot.outputFrame[0];
        written_ += (own ? "f" : "wrong frame at ") + std::to_string(slot.sequence) + " ";
        return true;
    }

    // What the stages in turn write for items [0, end).
    std::string expectedWritten(size_t end) const {
        std::string text;
        for (size_t i = 0; i < end && i < items_.size(); ++i) text += items_[i] + std::to_string(i) + " ";
        return text;
    }
    std::string expectedFiltered() const {
        std::string text;
        int frames = 0;
        for (char c : items_)
            if (c == 'f') text += std::to_string(frames++) + " ";
        return text;
    }

    std::string items_;
    Stage failing_;
    int64_t failAt_;
    AVPacket* packet_;
    int64_t read_ = 0;
    std::string filtered_, written_;
    std::set<std::thread::id> filterThreads_;
    std::set<const PipelineSlot*> frameSlots_;
};

// Frames and runs of packets, longer than the queues hold.
std::string mixedItems() {
    std::string items;
    for (int i = 0; i < 120; ++i) {
        items += 'f';
        items += std::string(static_cast<size_t>((i * 7) % 5), 'p');
        if (i == 60) items += std::string(80, 'p');
    }
    return items;
}

TEST(ThreadsPipeline, ItemsReachTheWriterInFileOrderWhateverTheThreads) {
    for (const int32_t threads : {1, 2, 3, 8}) {
        SCOPED_TRACE(threads);
        FramePipeline pipeline;
        std::string error;
        ASSERT_TRUE(pipeline.allocate(geometry, threads, error)) << error;
        ScriptedStages stages(mixedItems());
        Failure failure;
        ASSERT_TRUE(pipeline.run(stages, failure)) << failure.message;
        EXPECT_EQ(stages.written_, stages.expectedWritten(stages.items_.size()));
        EXPECT_EQ(stages.filtered_, stages.expectedFiltered());
        EXPECT_EQ(stages.filterThreads_.size(), 1u);
        // The frames' memory stays a few slots, however long the clip.
        EXPECT_LE(stages.frameSlots_.size(), threads == 1 ? 1u : 4u);
        // The last frame stays in its slot for the preview.
        EXPECT_EQ(pipeline.lastFrame().timing.pts, static_cast<int64_t>(stages.items_.rfind('f')));
    }
}

TEST(ThreadsPipeline, AFailureInAnyStageEndsTheRunAtItsItem) {
    const struct {
        Stage stage;
        int64_t at;
        const char* message;
    } cases[] = {
        {Stage::read, 0, "cannot read item 0"},      {Stage::read, 57, "cannot read item 57"},
        {Stage::filter, 0, "cannot filter item 0"},  {Stage::filter, 261, "cannot filter item 261"},
        {Stage::write, 0, "cannot write item 0"},    {Stage::write, 264, "cannot write item 264"},
        // a packet amid a run of packets longer than the queues
        {Stage::write, 230, "cannot write item 230"},
    };
    const std::string items = mixedItems();
    for (const auto& c : cases)
        for (const int32_t threads : {1, 3}) {
            SCOPED_TRACE(std::string(c.message) + ", threads " + std::to_string(threads));
            FramePipeline pipeline;
            std::string error;
            ASSERT_TRUE(pipeline.allocate(geometry, threads, error)) << error;
            ScriptedStages stages(items, c.stage, c.at);
            Failure failure;
            EXPECT_FALSE(pipeline.run(stages, failure));
            EXPECT_EQ(failure.message, c.message);
            // Nothing at or past the failed item is written, and everything
            // before it may be; the source stops within what the queues hold.
            const std::string& written = stages.written_;
            const auto itemsWritten = std::count(written.begin(), written.end(), ' ');
            EXPECT_EQ(written, stages.expectedWritten(static_cast<size_t>(itemsWritten)));
            EXPECT_LE(itemsWritten, c.at);
            EXPECT_LE(stages.read_, c.at + 1 + 4 + 33);
        }
}

}  // namespace
