// Our stand-in for the video host: everything the host does with the module,
// written once for the command-line host, the tests, the fuzz targets and the
// benchmarks.
//
//  - StandInHost: the module's entry points (linked in natively, loaded
//    from Tonquill.vdf on Windows), the host's function table, registration
//    through a fake addFilter that keeps the host's own copy of the
//    definition, and withdrawal.
//  - FilterInstance: one use of the filter in the host's chain: its record
//    of inst_data_size bytes, the activation block, script lines replayed
//    as the host's interpreter does, and runs over HostBitmaps, which are
//    the host's frames (bottom-up, the host's Histogram).
//
// How the host presents itself is a HostIdentity: the real host, or a host
// whose bitmaps have no operations. A hook sees every call of the function
// table, for the tests that watch them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/HostInterface.h"
#include "hostkit/HostBitmap.h"
#include "hostkit/ModuleFile.h"

struct HostIdentity {
    int interfaceVersion;     // announced on entry to the module's init
    const char* versionText;  // what getHostVersionInfo writes
    bool bitmapOperations;    // false: bitmaps whose table of operations is never set
    // false: the bitmaps' Histogram returns true and counts nothing, as in
    // the host's x64 builds
    bool histogramsCount = true;
};

// The host the module is made for, of this program's bitness: the 32-bit
// host, whose bitmaps count histograms, or in a 64-bit Windows program the
// host's x64 build, whose bitmaps' Histogram counts nothing.
HostIdentity realHostIdentity();
// A loader of the other kind: interface version 20, the version text
// "Avisynth+ VirtualDub interface", and bitmaps whose table pointer is
// poisoned (any call through it ends the program with a message).
HostIdentity hostWithoutBitmapOperations();

// One call of the host's function table, as the hook sees it.
struct HostCall {
    enum class Operation {
        addFilter, removeFilter, isFPUEnabled, isMMXEnabled, initVTables,
        exceptOutOfMemory, except, getCPUFlags, getHostVersionInfo,
    };
    Operation operation;
    FilterModule* module = nullptr;          // addFilter
    FilterDefinition* definition = nullptr;  // addFilter: the module's record; removeFilter: the handle
    int size = 0;                            // addFilter
};
// Called before the host acts; for addFilter, returning false refuses the
// registration.
using HostCallHook = std::function<bool(const HostCall&)>;

class StandInHost {
public:
    explicit StandInHost(HostIdentity identity = realHostIdentity(), HostCallHook hook = nullptr);
    ~StandInHost();  // withdraws the filter and releases the module
    StandInHost(const StandInHost&) = delete;
    StandInHost& operator=(const StandInHost&) = delete;

    // Finds the module (natively its code is linked in; on Windows
    // Tonquill.vdf is loaded from `modulePath`, by default beside this
    // program) and registers its filter.
    bool loadModule(std::string& error, const std::string& modulePath = std::string());
    // Registers the filter of a module given by its entry points; one
    // StandInHost may be loaded at a time, since addFilter has no context.
    // False with `error` set if the module registers no usable filter.
    bool load(const ModuleEntryPoints& entryPoints, std::string& error);
    // Calls the module's deinit; also done by the destructor.
    void unload();

    // The host's copy of the registered definition (valid after load).
    const FilterDefinition& definition() const { return definition_; }
    FilterModule& module() { return module_; }
    const FilterFunctions& functions() const { return functions_; }
    const HostIdentity& identity() const { return identity_; }
    // The versions the module wrote on registration.
    int moduleVersion() const { return moduleVersion_; }
    int moduleCompatibleVersion() const { return moduleCompatibleVersion_; }
    // Whether the module withdrew the definition through removeFilter.
    bool removed() const { return removed_; }
    // The module file that loadModule opened, if any.
    const ModuleFile* moduleFile() const { return file_.get(); }

private:
    static FilterDefinition* TQ_CDECL addFilter(FilterModule* module, FilterDefinition* fd, int size);
    static void TQ_CDECL removeFilter(FilterDefinition* fd);
    static bool TQ_CDECL isFPUEnabled();
    static bool TQ_CDECL isMMXEnabled();
    static void TQ_CDECL initVTables(void* vtables);
    static void TQ_CDECL exceptOutOfMemory();
    static void TQ_CDECL except(const char* format, ...);
    static int32_t TQ_CDECL getCPUFlags();
    static int32_t TQ_CDECL getHostVersionInfo(char* buffer, int length);
    static bool notify(HostCall call);

    static StandInHost* loaded_;

    std::unique_ptr<ModuleFile> file_;
    HostIdentity identity_;
    HostCallHook hook_;
    ModuleEntryPoints entryPoints_;
    FilterModule module_{};
    FilterFunctions functions_{};
    FilterDefinition definition_{};
    bool registered_ = false;
    bool removed_ = false;
    int moduleVersion_ = 0, moduleCompatibleVersion_ = 0;
};

class FilterInstance {
public:
    // The record is filled with `fill` before initProc, as a host's fresh
    // memory may hold anything.
    explicit FilterInstance(StandInHost& host, uint8_t fill = 0);
    FilterInstance(const FilterInstance&) = delete;
    FilterInstance& operator=(const FilterInstance&) = delete;

    // Allocates the record and calls initProc.
    bool create(std::string& error);

    FilterActivation& activation() { return activation_; }
    void* recordBytes() { return record_.data(); }
    // The record as this module lays it out; null if it is smaller.
    struct InstanceData* record();
    const struct InstanceData* record() const;
    // Whether the guard bytes kept just past the record still hold the
    // fill: no callback wrote beyond inst_data_size.
    bool recordGuardIntact() const;

    // The instance's script line, as the host saves it (fssProc).
    std::string scriptLine();
    // Replays "Config(boost, colourWeighting, focus)" through the script
    // object; `valueType` is the script values' type (1, or 9 for 64-bit
    // integers as later hosts pass them).
    bool replayConfig(int32_t boost, int32_t colourWeighting, int32_t focus, std::string& error,
                      int32_t valueType = scriptValueInt);

    // startProc, then runProc per frame, then endProc.
    bool start(std::string& error);
    // One frame, as the host runs it: `src` (held fixed while the module
    // reads it) and `dst` may be one bitmap. Returns runProc's result.
    int run(HostBitmap& src, HostBitmap& dst);
    bool end(std::string& error);

    // The tone table of the frame that runProc last processed: the record's
    // gray-histogram cells hold it once a frame has run. Null if the record
    // is smaller than ours.
    const int32_t* toneTable() const;

private:
    bool callStartOrEnd(FilterStartProc proc, const char* name, std::string& error);

    StandInHost& host_;
    uint8_t fill_;
    static constexpr size_t recordGuardBytes = 16;
    std::vector<std::max_align_t> record_;  // inst_data_size bytes and the guard, rounded up
    FilterActivation activation_{};
};
