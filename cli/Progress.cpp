/*
 * Prints a one-line progress report that rewrites itself in place. update draws at most once every
 * 250 ms after its first draw, finish forces one last draw and ends the line, and describe only
 * formats the text.
 */
#include "cli/Progress.h"

#include <cinttypes>

Progress::Progress(int64_t total, bool enabled, std::FILE* stream)
    : total_(total), enabled_(enabled), stream_(stream), started_(Clock::now()), lastDrawn_(started_) {}

std::string Progress::describe(int64_t done, int64_t total, double seconds) {
    char line[160];
    const double fps = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    if (total > 0) {
        const int64_t left = total > done ? total - done : 0;
        std::string remaining = "--:--";
        if (fps > 0) {
            // The time left is rounded to whole seconds: 1500 frames left at 25 fps gives 60 s,
            // shown as 0:01:00.
            const int64_t s = static_cast<int64_t>(static_cast<double>(left) / fps + 0.5);
            char buffer[48];
            std::snprintf(buffer, sizeof buffer, "%" PRId64 ":%02d:%02d", s / 3600, static_cast<int>(s / 60 % 60),
                          static_cast<int>(s % 60));
            remaining = buffer;
        }
        std::snprintf(line, sizeof line, "%" PRId64 "/%" PRId64 " frames  %.1f fps  %s left", done, total, fps,
                      remaining.c_str());
    } else {
        std::snprintf(line, sizeof line, "%" PRId64 " frames  %.1f fps", done, fps);
    }
    return line;
}

void Progress::update(int64_t done) {
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    if (drawn_ && now - lastDrawn_ < std::chrono::milliseconds(250)) return;
    lastDrawn_ = now;
    drawn_ = true;
    const double seconds = std::chrono::duration<double>(now - started_).count();
    // The carriage return goes back to the start of the line, and ESC[K erases whatever a longer
    // earlier line left after the new text.
    std::fprintf(stream_, "\r%s\033[K", describe(done, total_, seconds).c_str());
    std::fflush(stream_);
}

void Progress::finish(int64_t done) {
    if (!enabled_) return;
    // Clearing drawn_ lets this draw pass the 250 ms limit.
    drawn_ = false;
    update(done);
    std::fputc('\n', stream_);
    std::fflush(stream_);
}
