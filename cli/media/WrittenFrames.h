// The frames a clip writer handed its encoder, and the check that the file it
// wrote holds each of them: as many frames, over the same time from the
// first to the last. A muxer or encoder that leaves frames out (or retimes
// them) fails the run here, before the file is put in place.
#pragma once

#include <cstdint>
#include <string>

#include "cli/media/MediaCommon.h"

class WrittenFrames {
public:
    // One frame given to the encoder, its timestamp in `timeBase` (the
    // encoder's).
    void frameSent(int64_t pts, AVRational timeBase);
    // One packet of the video stream handed to the muxer.
    void packetMuxed() { ++packets_; }
    int64_t frames() const { return frames_; }

    // After the encoder is drained: it gave a packet for every frame.
    bool checkEncoded(const std::string& displayPath, std::string& error) const;
    // After the trailer: the file at `writePath` (a regular file; pipes are
    // not read back) holds the frames in its video stream number
    // `streamIndex`. `image`: a picture, one frame with no timestamp to
    // keep.
    bool checkFile(const std::string& writePath, const std::string& displayPath, int streamIndex, bool image,
                   std::string& error) const;

private:
    int64_t frames_ = 0;
    int64_t packets_ = 0;
    // The first and last presentation times, in microseconds.
    int64_t first_ = INT64_MAX;
    int64_t last_ = INT64_MIN;
};
