// The dialog tests' host: the module in the stand-in host, patterned records, the recording preview.
#include "TestHost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "hostkit/HostBitmap.h"
#include "hostkit/SyntheticFrames.h"

namespace dialogtest {

// Counts recorded calls whose name matches exactly; 0 when there are none.
int RecordingPreview::count(const std::string& operation) const {
    int n = 0;
    for (const PreviewCall& call : calls) n += call.operation == operation;
    return n;
}

// The input is filled once with seed 29, so every redraw filters the same picture.
RenderingPreview::RenderingPreview(FilterInstance& instance)
    : instance_(instance), in_(static_cast<size_t>(pitch) * height), out_(in_.size()) {
    fillNaturalFrame(in_.data(), width, height, pitch, 29u);
}

// Records the call through the base class first, then runs the filter on the fixed frame and
// expects 0.
void RenderingPreview::RedoFrame() {
    RecordingPreview::RedoFrame();
    HostBitmap src(in_.data(), width, height, pitch), dst(out_.data(), width, height, pitch);
    EXPECT_EQ(instance_.run(src, dst), 0);
}

bool loadModule(StandInHost& host, const std::string& path) {
    std::string error;
    if (host.loadModule(error, path)) return true;
    std::printf("%s\n", error.c_str());
    return false;
}

// The memset zeroes padding and every field not set here. Each array then gets its own pattern;
// for level 2, lumaFrame is 15 and lumaCentre is -12.
InstanceData patternedRecord(int32_t boost, int32_t colourWeighting, int32_t focus) {
    InstanceData record;
    std::memset(&record, 0, sizeof record);
    record.preview = stalePreview();
    record.boost = boost;
    record.colourWeighting = colourWeighting;
    record.focus = focus;
    for (int i = 0; i < levelCount; ++i) {
        record.lumaFrame[i] = i * 7 + 1;
        record.lumaCentre[i] = -i * 5 - 2;
        record.grayFrame[i] = i * 1000003;
        record.grayCentre[i] = 0x5A5A0000 + i;
    }
    return record;
}

// Exits the process when no record can be made, so callers always get one; any earlier contents
// are overwritten.
InstanceData& patternedInstance(FilterInstance& instance, int32_t boost, int32_t colourWeighting, int32_t focus) {
    std::string error;
    if (!instance.create(error) || !instance.record()) {
        std::printf("cannot create an instance of the filter: %s\n", error.c_str());
        std::fflush(stdout);
        std::exit(1);
    }
    InstanceData& record = *instance.record();
    record = patternedRecord(boost, colourWeighting, focus);
    return record;
}

// A fixed non-null pointer that is not made from any object, so it must never be dereferenced.
IFilterPreview* stalePreview() {
    return reinterpret_cast<IFilterPreview*>(static_cast<uintptr_t>(0x5EED0001));
}

}  // namespace dialogtest
