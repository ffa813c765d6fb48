// The per-instance record and its small lifecycle callbacks.
//
// The host allocates an InstanceData of `inst_data_size` bytes for every use
// of the filter in its chain, may copy it byte for byte, and frees it. It is
// plain data that owns nothing: the three settings are the instance's whole
// configuration, and the four tables are the run callback's working space,
// refilled on every frame.
#pragma once

#include <cstdint>
#include <type_traits>

#include "host/HostInterface.h"

constexpr int levelCount = 256;

struct InstanceData {
    IFilterPreview* preview;     // borrowed from the host while the dialog is open
    int32_t boost;
    int32_t colourWeighting;
    int32_t focus;
    int32_t lumaFrame[levelCount];
    int32_t lumaCentre[levelCount];
    int32_t grayFrame[levelCount];   // once analysed, these cells hold the tone table
    int32_t grayCentre[levelCount];
};

static_assert(std::is_trivially_copyable<InstanceData>::value, "the host copies records bytewise");

inline InstanceData& instanceOf(const FilterActivation* fa) {
    return *static_cast<InstanceData*>(fa->filter_data);
}

// Sets the three settings to their defaults (engine/Settings.h) and touches
// nothing else.
int TQ_CDECL initProc(FilterActivation* fa, const FilterFunctions* ff);
// Start and end of a run: nothing to do.
int TQ_CDECL startEndProc(FilterActivation* fa, const FilterFunctions* ff);
// The settings summary: the filter shows none, and leaves the buffer alone.
void TQ_CDECL stringProc(const FilterActivation* fa, const FilterFunctions* ff, char* buffer);
