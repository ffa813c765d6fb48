// The module assembled: its two entry points, the filter definition they
// register, and the callbacks that join the host's calls to the engine (a
// fresh instance's settings, every frame's correction) and to the settings
// dialog. The one file of host/ that includes from engine/ and ui/.
#include <cstring>

#include "engine/FrameHistograms.h"
#include "engine/LevelEngine.h"
#include "engine/Settings.h"
#include "host/HostInterface.h"
#include "host/HostProfile.h"
#include "host/InstanceData.h"
#include "host/RunProc.h"
#include "host/ScriptConfig.h"
#include "ui/ConfigProc.h"

namespace {

// The histograms from the bitmap's own operation (slot 14)...
void bitmapHistogram(const void* bitmap, int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t* table,
                     int type) {
    static_cast<const VBitmap*>(bitmap)->Histogram(x, y, dx, dy, table, type);
}

// ...or, for a host whose bitmaps have no operations, counted here with the
// host's definition from the fields alone: the four tables the filter asks
// for in one pass over the frame, at its first request.
struct OwnCounts {
    const SourceFrame* frame;
    mutable FrameHistograms counts;  // made for this frame alone
};

void ownHistogram(const void* context, int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t* table,
                  int type) {
    const auto& own = *static_cast<const OwnCounts*>(context);
    const SourceFrame& src = *own.frame;
    own.counts.histogram(src.data, src.w, src.h, src.pitch, x, y, dx, dy, table, type);
}

}  // namespace

int TQ_CDECL runProc(const FilterActivation* fa, const FilterFunctions*) {
    const VFBitmap& source = *fa->src;
    // Width and height are read once; analysis and remapping both use them,
    // and the destination has the source's geometry and pitch.
    SourceFrame src{reinterpret_cast<const uint8_t*>(source.data), source.w, source.h, source.pitch,
                    bitmapHistogram, &source};
    OwnCounts own{&src, {}};
    if (!hostBitmapsCountHistograms()) {
        src.histogram = ownHistogram;
        src.histogramContext = &own;
    }
    const DestinationFrame dst{reinterpret_cast<uint8_t*>(fa->dst->data)};
    correctFrame(instanceOf(fa), src, dst, NoiseSource::forThisThread());
    return 0;
}

int TQ_CDECL initProc(FilterActivation* fa, const FilterFunctions*) {
    InstanceData& record = instanceOf(fa);
    record.boost = boostSetting.defaultValue;
    record.colourWeighting = colourWeightingSetting.defaultValue;
    record.focus = focusSetting.defaultValue;
    return 0;
}

namespace {

FilterDefinition filterDefinition = {
    nullptr, nullptr, nullptr,  // next, prev, module: the host's
    "Tonquill and Contrast (1.0)",
    "Automatic midtone and shadow adjustment",
    "Vostrel Software",
    nullptr,                    // private_data
    sizeof(InstanceData),
    initProc,
    nullptr,                    // deinitProc: nothing to release per instance
    runProc,
    nullptr,                    // paramProc: the output keeps the input's format
    settingsConfigProc,
    stringProc,
    startEndProc,
    startEndProc,
    &scriptObject,
    scriptLineProc,
    {nullptr, nullptr, nullptr, nullptr},
};

// The module's globals, both written at registration: the registration
// handle (read at unload) and whether the host's bitmaps count histograms
// (read by every run).
FilterDefinition* registeredFilter = nullptr;
bool bitmapsCountHistograms = true;

}  // namespace

bool hostBitmapsCountHistograms() { return bitmapsCountHistograms; }

bool hostHasBitmapOperations(int hostInterfaceVersion, const FilterFunctions* ff) {
    if (hostInterfaceVersion < hostVersionWithVersionInfo || !ff->getHostVersionInfo) return true;
    // Our own buffer with its length; whatever the host writes, the text is
    // read only up to a terminator the host put inside it.
    char text[128];
    std::memset(text, 0, sizeof text);
    ff->getHostVersionInfo(text, static_cast<int>(sizeof text));
    if (!std::memchr(text, '\0', sizeof text)) return true;
    static const char foreignHost[] = "Avisynth";
    return std::strncmp(text, foreignHost, sizeof foreignHost - 1) != 0;
}

extern "C" int TQ_CDECL VirtualdubFilterModuleInit2(FilterModule* module, const FilterFunctions* ff,
                                                    int& version, int& compatibleVersion) {
    // On entry `version` holds the host's own interface version.
    bitmapsCountHistograms = bitmapHistogramsCanCount && hostHasBitmapOperations(version, ff);
    registeredFilter = ff->addFilter(module, &filterDefinition, sizeof(FilterDefinition));
    if (!registeredFilter) return 1;
    version = 8;
    compatibleVersion = 4;
    return 0;
}

extern "C" void TQ_CDECL VirtualdubFilterModuleDeinit(FilterModule*, const FilterFunctions* ff) {
    // After a refused registration there is nothing to withdraw, and the
    // host's removeFilter is not asked to handle a null definition.
    if (registeredFilter) ff->removeFilter(registeredFilter);
    registeredFilter = nullptr;
}
