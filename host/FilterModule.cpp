// The module's two entry points and the filter definition they register.
#include <cstring>

#include "host/HostInterface.h"
#include "host/HostProfile.h"
#include "host/InstanceData.h"
#include "host/RunProc.h"
#include "host/ScriptConfig.h"
#include "ui/ConfigProc.h"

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
    bitmapsCountHistograms = hostHasBitmapOperations(version, ff);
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
