#include "cli/FramePipeline.h"

#include <algorithm>
#include <new>

#include "cli/Options.h"

// The Windows build's compiler (MinGW's win32 thread model) has no C++
// threads: there the stages always run in turn.
#if defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS)
#define TONQUILL_STAGES_IN_TURN_ONLY 1
#else
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#endif

namespace {

// Frames in flight at once: one being read, one in the filter, one being
// written, and one more so that a stage that is briefly slower does not
// stall the others at once.
constexpr size_t pipelineFrames = 4;
// Packets of other streams in flight: they hold no frame, only a reference
// to the source's data, and a clip may interleave several per frame.
constexpr size_t pipelinePackets = 32;

}  // namespace

#if defined(TONQUILL_STAGES_IN_TURN_ONLY)
class FramePipeline::Queues {
public:
    explicit Queues(size_t) {}
};
#else
// The three queues between the stages and the two of free slots, under one
// lock: a slot is in one queue at a time, or with one stage. Stopping wakes
// every stage and makes every later take or put fail.
class FramePipeline::Queues {
public:
    enum Name { freeFrames, freePackets, filled, filtered, queueCount };

    explicit Queues(size_t capacity) {
        for (Ring& ring : rings_) ring.items.assign(capacity, nullptr);
    }

    PipelineSlot* take(Name name) {
        std::unique_lock<std::mutex> lock(mutex_);
        Ring& ring = rings_[name];
        changed_.wait(lock, [&] { return stopped_ || ring.size > 0; });
        if (stopped_) return nullptr;
        PipelineSlot* slot = ring.items[ring.head];
        ring.head = (ring.head + 1) % ring.items.size();
        --ring.size;
        return slot;
    }

    bool put(Name name, PipelineSlot* slot) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopped_) return false;
            Ring& ring = rings_[name];
            ring.items[(ring.head + ring.size) % ring.items.size()] = slot;
            ++ring.size;
        }
        changed_.notify_all();
        return true;
    }

    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }

    // Keeps the failure of the earliest item among those that failed, as
    // the stages in turn would have met it first, and stops the run.
    void fail(int64_t sequence, Failure failure) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!failed_ || sequence < failedAt_) {
                failed_ = true;
                failedAt_ = sequence;
                failure_ = std::move(failure);
            }
            stopped_ = true;
        }
        changed_.notify_all();
    }

    void reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Ring& ring : rings_) ring.head = ring.size = 0;
        stopped_ = failed_ = false;
    }

    // After the stages' threads have ended.
    bool failed(Failure& failure) const {
        if (failed_) failure = failure_;
        return failed_;
    }

private:
    struct Ring {
        std::vector<PipelineSlot*> items;
        size_t head = 0, size = 0;
    };
    std::mutex mutex_;
    std::condition_variable changed_;
    Ring rings_[queueCount];
    bool stopped_ = false;
    bool failed_ = false;
    int64_t failedAt_ = 0;
    Failure failure_;
};

#endif

FramePipeline::FramePipeline() = default;
FramePipeline::~FramePipeline() = default;

namespace {

std::unique_ptr<PipelineSlot> frameSlot(const FrameGeometry& geometry) {
    const uint64_t bytes = geometry.bytes();
    if (bytes == 0 || bytes > SIZE_MAX / 2) return nullptr;
    auto slot = std::make_unique<PipelineSlot>();
    slot->sourceFrame.reset(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
    slot->outputFrame.reset(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
    if (!slot->sourceFrame || !slot->outputFrame) return nullptr;
    const int32_t pitch = geometry.width * 4;
    slot->src.attach(slot->sourceFrame.get(), geometry.width, geometry.height, pitch);
    slot->dst.attach(slot->outputFrame.get(), geometry.width, geometry.height, pitch);
    return slot;
}

}  // namespace

bool FramePipeline::allocateFrames(size_t count) {
    frameSlots_.clear();
    for (size_t i = 0; i < count; ++i) {
        frameSlots_.push_back(frameSlot(geometry_));
        if (!frameSlots_.back()) {
            frameSlots_.clear();
            return false;
        }
    }
    return true;
}

int32_t FramePipeline::machineThreads() {
#if defined(TONQUILL_STAGES_IN_TURN_ONLY)
    return 1;
#else
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 1 ? static_cast<int32_t>(std::min<unsigned>(cores, maxThreads)) : 1;
#endif
}

bool FramePipeline::allocate(const FrameGeometry& geometry, int32_t threads, std::string& error) {
    geometry_ = geometry;
#if defined(TONQUILL_STAGES_IN_TURN_ONLY)
    threads = 1;
#endif
    // Frames too large for the pipeline's memory run in turn, as with
    // --threads 1, rather than not at all: the output is the same.
    const bool overlapped = threads > 1 && allocateFrames(pipelineFrames);
    if (!overlapped && !allocateFrames(1)) {
        error = "cannot allocate memory for " + std::to_string(geometry.width) + "x" +
                std::to_string(geometry.height) + " frames (" + std::to_string(geometry.bytes()) + " bytes each)";
        return false;
    }
    if (!overlapped) return true;
    // One slot more than the packets: the end of the source passes as an
    // item of its own. The build without clips reads raw frames only,
    // which come with no packets.
    for (size_t i = 0; i <= pipelinePackets; ++i) {
        packetSlots_.push_back(std::make_unique<PipelineSlot>());
        if (!clipsSupported()) continue;
        packetSlots_.back()->held = makeHeldPacket();
        if (!packetSlots_.back()->held) {
            error = "cannot allocate memory for the packets of the input's other streams";
            return false;
        }
    }
    queues_ = std::make_unique<Queues>(frameSlots_.size() + packetSlots_.size());
    return true;
}

const PipelineSlot& FramePipeline::lastFrame() const { return lastFrame_ ? *lastFrame_ : *frameSlots_.front(); }

bool FramePipeline::run(PipelineStages& stages, Failure& failure) {
    ended_ = false;
#if defined(TONQUILL_STAGES_IN_TURN_ONLY)
    return runInTurn(stages, failure);
#else
    return queues_ ? runOverlapped(stages, failure) : runInTurn(stages, failure);
#endif
}

bool FramePipeline::runInTurn(PipelineStages& stages, Failure& failure) {
    PipelineSlot& slot = *frameSlots_.front();
    for (int64_t sequence = 0, frames = 0;; ++sequence) {
        const AVPacket* packet = nullptr;
        std::string error;
        slot.item = stages.readItem(slot, packet, false, error);
        slot.packet = packet;
        slot.sequence = sequence;
        switch (slot.item) {
        case FrameSource::Item::frame:
            slot.frameIndex = frames++;
            if (!stages.filterFrame(slot, failure)) return false;
            lastFrame_ = &slot;
            break;
        case FrameSource::Item::packet: break;
        case FrameSource::Item::end: return true;
        case FrameSource::Item::failed: failure = Failure{error}; return false;
        }
        if (!stages.writeItem(slot, failure)) return false;
    }
}

#if !defined(TONQUILL_STAGES_IN_TURN_ONLY)

// ---------------------------------------------------------------------------
// The stages side by side

bool FramePipeline::runOverlapped(PipelineStages& stages, Failure& failure) {
    queues_->reset();
    for (auto& slot : frameSlots_) queues_->put(Queues::freeFrames, slot.get());
    for (auto& slot : packetSlots_) queues_->put(Queues::freePackets, slot.get());
    std::thread filterThread, writeThread;
    try {
        filterThread = std::thread(&FramePipeline::runStage, this, &FramePipeline::filterStage, std::ref(stages));
        writeThread = std::thread(&FramePipeline::runStage, this, &FramePipeline::writeStage, std::ref(stages));
        runStage(&FramePipeline::readStage, stages);
    } catch (const std::system_error& e) {
        queues_->fail(-1, Failure{std::string("cannot start the threads of the run: ") + e.what()});
    }
    if (filterThread.joinable()) filterThread.join();
    if (writeThread.joinable()) writeThread.join();
    if (queues_->failed(failure)) return false;
    return ended_;
}

// A stage that runs out of memory fails the run as any other failure.
void FramePipeline::runStage(void (FramePipeline::*stage)(PipelineStages&), PipelineStages& stages) {
    try {
        (this->*stage)(stages);
    } catch (const std::bad_alloc&) {
        queues_->fail(-1, Failure{"out of memory: the run needs more memory than this system gives it"});
    }
}

// The source's items in file order: each frame into a free frame slot,
// with its histograms counted before it is passed on; each packet kept in
// a slot of its own, the frame slot kept for the next item.
void FramePipeline::readStage(PipelineStages& stages) {
    PipelineSlot* frame = nullptr;
    for (int64_t sequence = 0, frames = 0;; ++sequence) {
        if (!frame && !(frame = queues_->take(Queues::freeFrames))) return;
        const AVPacket* packet = nullptr;
        std::string error;
        const FrameSource::Item item = stages.readItem(*frame, packet, true, error);
        if (item == FrameSource::Item::failed) return queues_->fail(sequence, Failure{error});
        PipelineSlot* slot = item == FrameSource::Item::frame ? frame : queues_->take(Queues::freePackets);
        if (!slot) return;
        slot->item = item;
        slot->sequence = sequence;
        if (item == FrameSource::Item::frame) {
            slot->frameIndex = frames++;
            frame = nullptr;
        } else if (item == FrameSource::Item::packet) {
            if (!slot->held) error = "a source of raw frames gave a packet";
            if (!slot->held || !slot->held->hold(*packet, error)) return queues_->fail(sequence, Failure{error});
            slot->packet = &slot->held->packet();
        }
        if (!queues_->put(Queues::filled, slot) || item == FrameSource::Item::end) return;
    }
}

void FramePipeline::filterStage(PipelineStages& stages) {
    for (;;) {
        PipelineSlot* slot = queues_->take(Queues::filled);
        if (!slot) return;
        if (slot->item == FrameSource::Item::frame) {
            Failure failure;
            if (!stages.filterFrame(*slot, failure)) return queues_->fail(slot->sequence, std::move(failure));
            lastFrame_ = slot;
        }
        // Once passed on, the slot is the writer's.
        const bool end = slot->item == FrameSource::Item::end;
        if (!queues_->put(Queues::filtered, slot) || end) return;
    }
}

void FramePipeline::writeStage(PipelineStages& stages) {
    for (;;) {
        PipelineSlot* slot = queues_->take(Queues::filtered);
        if (!slot) return;
        if (slot->item == FrameSource::Item::end) {
            ended_ = true;
            return;
        }
        Failure failure;
        if (!stages.writeItem(*slot, failure)) return queues_->fail(slot->sequence, std::move(failure));
        const bool frame = slot->item == FrameSource::Item::frame;
        if (!frame && slot->held) slot->held->release();
        if (!queues_->put(frame ? Queues::freeFrames : Queues::freePackets, slot)) return;
    }
}

#endif
