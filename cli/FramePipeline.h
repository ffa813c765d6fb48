// The run's frames through its three stages: reading (decoding, conversion
// into the host's frame and the frame's histograms counted at once), the
// filter, and writing (conversion back, encoding, the file).
//
// With one thread the stages run in turn for each item, as the host does
// when it has nothing else to do. With more, each stage has its own thread
// and the items pass between them in file order through bounded queues of
// slots whose buffers are used again and again: the filter still sees frame
// after frame in order on one thread, so its output is the same, byte for
// byte. A failure in any stage stops the others; the one reported is the
// first in file order among those that happened.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/Endpoints.h"
#include "hostkit/HostBitmap.h"

// What a failed step tells the user: one line and the exit status.
struct Failure {
    std::string message;
    int status = 1;
};

// One item on its way: a frame in the host's two bitmaps (bottom-up), or a
// packet of another stream, or the end or failure of the source.
struct PipelineSlot {
    FrameSource::Item item = FrameSource::Item::end;
    int64_t sequence = 0;    // the item's place in the file, counted from 0
    int64_t frameIndex = 0;  // frames, counted from 0
    FrameTiming timing;
    std::unique_ptr<uint8_t[]> sourceFrame, outputFrame;  // null in a slot for packets
    HostBitmap src, dst;
    std::unique_ptr<HeldPacket> held;    // the packet kept, in a slot for packets of a pipeline
    const AVPacket* packet = nullptr;    // the packet to write
};

// The stages' work on one item; each returns false with the failure set.
class PipelineStages {
public:
    virtual ~PipelineStages() = default;
    // The source's next item into `slot` (a frame slot): a frame into its
    // bitmaps, or a packet (valid until the next call) into `packet`.
    virtual FrameSource::Item readItem(PipelineSlot& slot, const AVPacket*& packet, bool countAhead,
                                   std::string& error) = 0;
    virtual bool filterFrame(PipelineSlot& slot, Failure& failure) = 0;
    virtual bool writeItem(const PipelineSlot& slot, Failure& failure) = 0;
};

class FramePipeline {
public:
    FramePipeline();
    ~FramePipeline();
    FramePipeline(const FramePipeline&) = delete;
    FramePipeline& operator=(const FramePipeline&) = delete;

    // The machine's cores (1 where the system cannot tell, or where this
    // build has no threads).
    static int32_t machineThreads();
    // All the memory the run's frames take, allocated once: one frame slot
    // for `threads` 1, more (and slots for packets) for a pipeline; where
    // the system has not that much, one slot, and the stages run in turn.
    bool allocate(const FrameGeometry& geometry, int32_t threads, std::string& error);
    // Every item of the source through the stages until its end; false with
    // the failure set if any stage failed.
    bool run(PipelineStages& stages, Failure& failure);
    // The last frame that went through the filter (its bitmaps still hold
    // it once the run has ended), or the first slot if there was none.
    const PipelineSlot& lastFrame() const;

private:
    class Queues;
    bool allocateFrames(size_t count);
    bool runInTurn(PipelineStages& stages, Failure& failure);
    bool runOverlapped(PipelineStages& stages, Failure& failure);
    void readStage(PipelineStages& stages);
    void filterStage(PipelineStages& stages);
    void writeStage(PipelineStages& stages);
    void runStage(void (FramePipeline::*stage)(PipelineStages&), PipelineStages& stages);

    FrameGeometry geometry_;
    std::vector<std::unique_ptr<PipelineSlot>> frameSlots_, packetSlots_;
    std::unique_ptr<Queues> queues_;
    const PipelineSlot* lastFrame_ = nullptr;
    bool ended_ = false;
};
