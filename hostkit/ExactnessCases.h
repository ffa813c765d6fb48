// The frames on which every build of the module must agree byte for byte:
// varied content, odd sizes and the settings at their ends, each run through
// a registered filter definition exactly as the host runs it. Shared by the
// native reference writer and the Windows checker, so both run the same
// cases in the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostkit/StandInHost.h"
#include "hostkit/SyntheticFrames.h"

struct ExactnessCase {
    FrameContent content;
    int32_t w, h;
    int32_t pitch;  // bytes from one row to the next, at least 4 w
    int32_t boost, colourWeighting, focus;
    uint32_t seed;
};

// Frames that each case runs, one after another, on one instance.
constexpr int exactnessFramesPerCase = 2;

std::vector<ExactnessCase> exactnessCases();

// A file-name stem that tells the case apart, e.g. "dark_33x17_b300_c0_f150".
std::string exactnessCaseName(const ExactnessCase& c);

// Runs the case on a new instance of the filter that `host` has loaded:
// initProc, the settings replayed through "Config", startProc, every frame
// through runProc, endProc. The caller must run it on a thread whose noise
// source has not drawn yet. `output` gets the whole destination buffer of
// every frame (row padding included), one after another, in memory order
// (bottom-up, as the host keeps frames). Returns an empty string, or what
// went wrong.
std::string runExactnessCase(StandInHost& host, const ExactnessCase& c, std::vector<uint8_t>& output);
