// The module's two entry points and the filter definition they register.
#include "engine/RunProc.h"
#include "host/HostInterface.h"
#include "host/InstanceData.h"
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

// The registration handle, the module's one global: written at load, read at unload.
FilterDefinition* registeredFilter = nullptr;

}  // namespace


extern "C" int TQ_CDECL VirtualdubFilterModuleInit2(FilterModule* module, const FilterFunctions* ff,
                                                    int& version, int& compatibleVersion) {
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
