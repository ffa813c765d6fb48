// The dialog tests' host: module loading, registration, the recording preview.
#include "TestHost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Check.h"

namespace dialogtest {

namespace {

// Points at the live LoadedModule's definition_ from just before registration until destruction;
// while it is null, addFilter refuses every call.
FilterDefinition* definitionStorage = nullptr;

FilterDefinition* TQ_CDECL addFilter(FilterModule* module, FilterDefinition* definition, int size) {
    // Refuses, by returning null, a definition whose declared size differs from this build's
    // FilterDefinition, or one arriving while no LoadedModule is holding storage.
    if (size != static_cast<int>(sizeof(FilterDefinition)) || !definitionStorage) return nullptr;
    *definitionStorage = *definition;
    // Linking the copy to the module passed in makes definition().module lead back to module_.
    definitionStorage->module = module;
    return definitionStorage;
}

// The remaining operations do nothing, and the FPU and MMX queries both report false.
void TQ_CDECL removeFilter(FilterDefinition*) {}
bool TQ_CDECL noFpu() { return false; }
bool TQ_CDECL noMmx() { return false; }
void TQ_CDECL noVTables(void*) {}

}  // namespace

int RecordingPreview::count(const std::string& operation) const {
    int n = 0;
    // Each matching call adds one, since the bool converts to 0 or 1.
    for (const PreviewCall& call : calls) n += call.operation == operation;
    return n;
}

LoadedModule::LoadedModule() {
    library_ = LoadLibraryA("Tonquill.vdf");
    if (!library_) {
        std::printf("cannot load Tonquill.vdf (error %lu)\n", GetLastError());
        return;
    }
    auto init = reinterpret_cast<FilterModuleInitProc>(
        reinterpret_cast<void*>(GetProcAddress(library_, "VirtualdubFilterModuleInit2")));
    auto deinit =
        reinterpret_cast<FilterModuleDeinitProc>(
        reinterpret_cast<void*>(GetProcAddress(library_, "VirtualdubFilterModuleDeinit")));
    if (!init || !deinit) {
        std::printf("Tonquill.vdf lacks its entry points\n");
        return;
    }
    module_ = {nullptr, nullptr, reinterpret_cast<HostModuleHandle>(library_), reinterpret_cast<void*>(init),
               reinterpret_cast<void*>(deinit)};
    functions_ = {addFilter, removeFilter, noFpu, noMmx, noVTables};
    // This must be set before init runs, because registration calls addFilter during init.
    definitionStorage = &definition_;
    int version = 0, compatible = 0;
    // A nonzero return leaves registered_ null, so ok() reports failure.
    if (init(&module_, &functions_, version, compatible) != 0) {
        std::printf("the module's registration failed\n");
        return;
    }
    registered_ = &definition_;
}

LoadedModule::~LoadedModule() {
    // Deinit is called only when registration succeeded.
    if (registered_) {
        auto deinit = reinterpret_cast<FilterModuleDeinitProc>(module_.deinitProc);
        deinit(&module_, &functions_);
    }
    if (library_) FreeLibrary(library_);
    // Cleared so that a later addFilter cannot write into a destroyed object.
    definitionStorage = nullptr;
}

InstanceData patternedRecord(int32_t boost, int32_t colourWeighting, int32_t focus) {
    InstanceData record;
    // Zeroing the padding as well keeps byte-wise comparisons of records reliable.
    std::memset(&record, 0, sizeof record);
    record.preview = stalePreview();
    record.boost = boost;
    record.colourWeighting = colourWeighting;
    record.focus = focus;
    for (int i = 0; i < levelCount; ++i) {
        // For example, i = 2 gives lumaFrame 15 and lumaCentre -12.
        record.lumaFrame[i] = i * 7 + 1;
        record.lumaCentre[i] = -i * 5 - 2;
        record.grayFrame[i] = i * 1000003;
        record.grayCentre[i] = 0x5A5A0000 + i;
    }
    return record;
}

IFilterPreview* stalePreview() {
    // A fixed address with no object behind it, so only the pointer's value can be compared.
    return reinterpret_cast<IFilterPreview*>(static_cast<uintptr_t>(0x5EED0001));
}

}  // namespace dialogtest
