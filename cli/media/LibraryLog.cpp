/*
 * Sends FFmpeg's log messages, once install() runs, to keep() instead of the terminal, one at a
 * time under a shared mutex. keep() holds the watched demuxer's first warning or error with the
 * file position at that moment, and any demuxer's last error with its name; the other functions
 * read or reset these under the same mutex.
 */
#include "cli/media/LibraryLog.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace library_log {
namespace {

// Messages come from the decoders' threads too.
std::mutex lock;
const void* watched = nullptr;
std::string problem;
int64_t problemPosition = -1;
std::string errorDemuxer;
std::string errorText;

bool isDemuxer(void* context) {
    if (!context) return false;
    // Every FFmpeg logging context starts with an AVClass pointer; an input context is an
    // AVFormatContext whose iformat is set.
    const AVClass* c = *static_cast<AVClass**>(context);
    if (!c || std::strcmp(c->class_name, "AVFormatContext") != 0) return false;
    return static_cast<AVFormatContext*>(context)->iformat != nullptr;
}

void keep(void* context, int level, const char* format, va_list args) {
    if (level > AV_LOG_WARNING || !isDemuxer(context)) return;
    const bool watchedOne = context == watched;
    // FFmpeg levels grow as severity falls, so only errors pass here, unless this is the watched
    // demuxer's first problem, which a warning may be.
    if (level > AV_LOG_ERROR && !(watchedOne && problem.empty())) return;
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (watchedOne && problem.empty()) {
        // A message that was only newlines or spaces becomes "damaged data".
        problem = line.empty() ? "damaged data" : line;
        AVIOContext* pb = static_cast<AVFormatContext*>(context)->pb;
        problemPosition = pb ? avio_tell(pb) : -1;
    }
    if (level <= AV_LOG_ERROR) {
        errorDemuxer = static_cast<AVFormatContext*>(context)->iformat->name;
        errorText = line;
    }
}

void callback(void* context, int level, const char* format, va_list args) {
    std::lock_guard<std::mutex> guard(lock);
    keep(context, level, format, args);
}

}  // namespace

void install() { av_log_set_callback(callback); }

void watch(const void* demuxer) {
    std::lock_guard<std::mutex> guard(lock);
    watched = demuxer;
    problem.clear();
    problemPosition = -1;
}

std::string watchedProblem(int64_t& position) {
    std::lock_guard<std::mutex> guard(lock);
    position = problemPosition;
    return problem;
}

void clearLastError() {
    std::lock_guard<std::mutex> guard(lock);
    errorDemuxer.clear();
    errorText.clear();
}

std::string lastErrorDemuxer() {
    std::lock_guard<std::mutex> guard(lock);
    return errorDemuxer;
}

std::string lastErrorText() {
    std::lock_guard<std::mutex> guard(lock);
    return errorText;
}

}  // namespace library_log
