// The host's side of the module's interface, played for real: registration
// through the module's init entry point, one instance of `inst_data_size`
// bytes, script lines replayed through the script object, runs over frames
// in memory, and withdrawal through the deinit entry point. How the entry
// points are found (linked in, or looked up in a DLL) is the caller's affair.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/Options.h"
#include "host/HostInterface.h"
#include "hostkit/MemoryBitmap.h"

struct ModuleEntryPoints {
    FilterModuleInitProc init = nullptr;
    FilterModuleDeinitProc deinit = nullptr;
    HostModuleHandle handle = nullptr;  // the module's instance handle, if it has one
};

class FilterHost {
public:
    FilterHost();
    ~FilterHost();  // withdraws the filter, if registered
    FilterHost(const FilterHost&) = delete;
    FilterHost& operator=(const FilterHost&) = delete;

    // Calls the init entry point; false with `error` set if the module
    // registers no filter. One FilterHost may be loaded at a time.
    bool load(const ModuleEntryPoints& entryPoints, std::string& error);

    // The host's copy of the registered definition (valid after load).
    const FilterDefinition& definition() const { return definition_; }

    // Allocates the instance record and calls initProc.
    bool createInstance(std::string& error);

    // The instance's script line, as the host would save it (fssProc).
    std::string scriptLine();

    // Replays "Config(b, c, f)" through the script object's function table.
    bool replayConfig(const ConfigValues& values, std::string& error);

    // startProc, then runProc per frame, then endProc.
    bool start(std::string& error);
    void run(MemoryBitmap& src, MemoryBitmap& dst);
    bool end(std::string& error);

    // The tone table of the frame that runProc last processed: the record's
    // gray-histogram cells hold it once a frame has run. Null if the record
    // is smaller than ours.
    const int32_t* toneTable() const;

private:
    static FilterDefinition* TQ_CDECL addFilter(FilterModule* module, FilterDefinition* fd, int size);
    static void TQ_CDECL removeFilter(FilterDefinition* fd);
    static bool TQ_CDECL isFPUEnabled();
    static bool TQ_CDECL isMMXEnabled();
    static void TQ_CDECL initVTables(void* vtables);

    void unload();

    static FilterHost* loaded_;   // addFilter has no context argument

    ModuleEntryPoints entryPoints_;
    FilterModule module_{};
    FilterFunctions functions_{};
    FilterDefinition definition_{};
    bool registered_ = false;
    bool removed_ = false;
    std::vector<std::max_align_t> instance_;  // the record, inst_data_size bytes rounded up
    FilterActivation activation_{};
};
