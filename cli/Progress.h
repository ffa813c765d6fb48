// Progress of a run on stderr: frames done of total, frames per second and
// the time left, redrawn on one line a few times a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

class Progress {
public:
    // Draws nothing unless `enabled`; `total` is -1 when unknown.
    Progress(int64_t total, bool enabled, std::FILE* stream = stderr);
    void update(int64_t done);
    // Draws the final state and ends the line.
    void finish(int64_t done);

    // The text of one progress line, without the carriage return.
    static std::string describe(int64_t done, int64_t total, double seconds);

private:
    using Clock = std::chrono::steady_clock;
    int64_t total_;
    bool enabled_;
    std::FILE* stream_;
    Clock::time_point started_;
    Clock::time_point lastDrawn_;
    bool drawn_ = false;
};
