// Seconds of CPU time the calling thread has used, on Linux and on Windows:
// what the benchmarks time, so that other work on the machine does not count;
// and the best of several timed runs of one frame's work.
#pragma once

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

inline double threadSeconds() {
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    const auto ticks = [](const FILETIME& t) {
        return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    };
    return (ticks(kernel) + ticks(user)) * 1e-7;
#else
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
#endif
}

// ns of CPU time per pixel of `work` (one frame of `pixels` pixels; false
// when it fails): the best of `runs` runs, each of as many frames as fill
// `seconds` (one run of one frame for 0). Negative when the work fails.
template <typename Work>
double bestNsPerPixel(double seconds, int runs, double pixels, Work work) {
    double best = 0.0;
    for (int run = 0; run < (seconds > 0.0 ? runs : 1); ++run) {
        const double start = threadSeconds();
        long frames = 0;
        double used = 0.0;
        do {
            if (!work()) return -1.0;
            ++frames;
            used = threadSeconds() - start;
        } while (used < seconds / runs);
        const double ns = used * 1e9 / (static_cast<double>(frames) * pixels);
        if (run == 0 || ns < best) best = ns;
    }
    return best;
}
