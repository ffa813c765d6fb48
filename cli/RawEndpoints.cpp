// Raw .bgra frames as the run's source and sink.
#include "cli/Endpoints.h"
#include "cli/RawFrames.h"

namespace {

// Passes frames from a FrameReader through unchanged; frameCount is -1 when the reader could not
// count them in advance.
class RawSource : public FrameSource {
public:
    RawSource(std::unique_ptr<FrameReader> reader, FrameGeometry geometry, int64_t frameCount)
        : reader_(std::move(reader)), geometry_(geometry), frameCount_(frameCount) {}

    const FrameGeometry& geometry() const override { return geometry_; }
    int64_t frameCount() const override { return frameCount_; }

    // Each frame's timestamp is its index.
    Item next(FrameRows frame, FrameTiming& timing, const AVPacket*&, std::string& error) override {
        switch (reader_->read(frame, error)) {
        case FrameReader::Status::frame:
            // Timestamps count the frames read, starting from 0.
            timing = FrameTiming{index_++, false, false};
            return Item::frame;
        case FrameReader::Status::end: return Item::end;
        // A failed read, or any status the switch does not name, returns failed with the reader's
        // error.
        case FrameReader::Status::failed: break;
        }
        return Item::failed;
    }
    // The reader's finish, which for a RawReader always succeeds.
    bool finish(std::string& error) override { return reader_->finish(error); }

private:
    std::unique_ptr<FrameReader> reader_;
    FrameGeometry geometry_;
    int64_t frameCount_;
    int64_t index_ = 0;
};

// Messages about the file written name the user's name for it, not the
// temporary one.
std::string named(std::string error, const std::string& writePath, const std::string& displayPath) {
    // Each match is replaced and the search resumes past the inserted name, so a display name that
    // contains the write path is not scanned again; an empty write path would match at every
    // position, so the loop is skipped for it.
    for (size_t at = 0; !writePath.empty() && (at = error.find(writePath, at)) != std::string::npos;
         at += displayPath.size())
        error.replace(at, writePath.size(), displayPath);
    return error;
}

class RawSink : public FrameSink {
public:
    RawSink(std::unique_ptr<FrameWriter> writer, std::string writePath, std::string displayPath)
        : writer_(std::move(writer)), writePath_(std::move(writePath)), displayPath_(std::move(displayPath)) {}

    // Only the first frame argument is written; the second frame and the timing are ignored.
    bool writeFrame(ConstFrameRows frame, ConstFrameRows, const FrameTiming&, std::string& error) override {
        if (writer_->write(frame, error)) return true;
        error = named(error, writePath_, displayPath_);
        return false;
    }
    // Each packet is accepted and dropped.
    bool writePacket(const AVPacket&, std::string&) override { return true; }
    bool finish(std::string& error) override {
        if (writer_->finish(error)) return true;
        error = named(error, writePath_, displayPath_);
        return false;
    }

private:
    std::unique_ptr<FrameWriter> writer_;
    std::string writePath_, displayPath_;
};

}  // namespace

std::unique_ptr<FrameSource> openRawSource(const std::string& path, const FrameGeometry& geometry,
                                           std::string& error) {
    int64_t frameCount = -1;
    std::unique_ptr<FrameReader> reader = openRawReader(path, geometry, frameCount, error);
    if (!reader) return nullptr;
    return std::make_unique<RawSource>(std::move(reader), geometry, frameCount);
}

std::unique_ptr<FrameSink> openRawSink(const std::string& writePath, const std::string& displayPath,
                                       const FrameGeometry& geometry, std::string& error) {
    std::unique_ptr<FrameWriter> writer = openRawWriter(writePath, geometry, error);
    // The writer's open error names the write path, so it is renamed here as well.
    if (!writer) {
        error = named(error, writePath, displayPath);
        return nullptr;
    }
    return std::make_unique<RawSink>(std::move(writer), writePath, displayPath);
}
