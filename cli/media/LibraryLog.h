// What FFmpeg's libraries say as they work. Nothing of it reaches the user's
// terminal (tonquill says what matters in its own words); what a demuxer
// says of the file it reads is kept, as it is often the only sign that the
// file is cut short or damaged, and what explains why a file cannot be
// opened.
#pragma once

#include <cstdint>
#include <string>

namespace library_log {

// Takes the libraries' messages from here on, for the whole process.
void install();

// The demuxer whose warnings and errors are kept (one at a time; null for
// none). Kept messages are cleared.
void watch(const void* demuxer);
// The first warning or error of the watched demuxer since watch(), or
// empty; `position` gets where in the file the demuxer was reading then
// (-1 where it cannot tell).
std::string watchedProblem(int64_t& position);

// The demuxer ("mov,mp4,m4a,3gp,3g2,mj2") that gave the last error of any
// demuxer, and what it said, since clearLastError().
void clearLastError();
std::string lastErrorDemuxer();
std::string lastErrorText();

}  // namespace library_log
