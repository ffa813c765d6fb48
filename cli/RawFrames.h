// Raw .bgra files: consecutive frames of width x height 32-bit pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cli/FrameStreams.h"

// Opens a raw file for reading. For a regular file, checks that it holds a
// whole number of frames (at least one) and reports the count in `frameCount`;
// for a pipe or device the count is unknown (-1) and a cut frame is found at
// its end.
std::unique_ptr<FrameReader> openRawReader(const std::string& path, const FrameGeometry& geometry,
                                           int64_t& frameCount, std::string& error);

// Writes frames to `path` (created or truncated), with byte 3 of every
// pixel 0.
std::unique_ptr<FrameWriter> openRawWriter(const std::string& path, const FrameGeometry& geometry,
                                           std::string& error);
