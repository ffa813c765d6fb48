// Clips and images through Debian's ffmpeg and ffprobe programs, over pipes
// (POSIX only). Running the programs rather than linking their libraries
// keeps the command small and puts any decoding fault in a child process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cli/FrameStreams.h"

struct MediaInfo {
    FrameGeometry geometry;
    std::string frameRate;   // as ffprobe gives it, e.g. "25/1"
    int64_t frameCount = -1; // -1 when unknown
    bool hasAudio = false;
};

// Fails if ffmpeg or ffprobe cannot be started.
bool checkFfmpegInstalled(std::string& error);

// Geometry, rate, frame count and audio of the first video stream.
bool probeMedia(const std::string& path, MediaInfo& info, std::string& error);

// Whether the file name's extension is a still-image format (one picture).
bool isImagePath(const std::string& path);

// Decodes the first video stream of `path` to 32-bit frames.
std::unique_ptr<FrameReader> openFfmpegReader(const std::string& path, const FrameGeometry& geometry,
                                              std::string& error);

struct EncodeRequest {
    std::string writePath;    // where ffmpeg writes (may be a temporary name)
    std::string formatPath;   // the name whose extension chooses the format
    FrameGeometry geometry;
    std::string frameRate;
    std::string audioSource;  // a file whose audio to carry over, or empty
};

// Encodes 32-bit frames (the fourth byte ignored) into a clip or image.
std::unique_ptr<FrameWriter> openFfmpegWriter(const EncodeRequest& request, std::string& error);
