/*
 * Hosts one filter module in process. load passes the module's init entry point a table of host
 * callbacks, and the module's call to addFilter copies its filter definition into the loaded host.
 * After that, createInstance allocates the instance record and calls initProc, scriptLine and
 * replayConfig go through fssProc and the script object, and start, run once per frame, then end
 * drive the filter's procs over bitmaps in memory. unload calls deinit and clears loaded_, so only
 * one host is loaded at a time; the destructor also unloads.
 */
#include "cli/FilterHost.h"

#include <cstring>

#include "host/InstanceData.h"
#include "hostkit/ScriptReplay.h"

// The static callbacks reach their host through this pointer, since the callbacks receive no
// context of their own.
FilterHost* FilterHost::loaded_ = nullptr;

FilterHost::FilterHost() {
    functions_.addFilter = addFilter;
    functions_.removeFilter = removeFilter;
    functions_.isFPUEnabled = isFPUEnabled;
    functions_.isMMXEnabled = isMMXEnabled;
    functions_.InitVTables = initVTables;
}

FilterHost::~FilterHost() { unload(); }

FilterDefinition* TQ_CDECL FilterHost::addFilter(FilterModule* module, FilterDefinition* fd, int size) {
    FilterHost* host = loaded_;
    // The host keeps its own copy of the definition; a record shorter than
    // ours would leave callbacks unknown, so it is refused.
    if (!host || !fd || size < static_cast<int>(sizeof(FilterDefinition)) || host->registered_)
        return nullptr;
    std::memcpy(&host->definition_, fd, sizeof(FilterDefinition));
    // The copy's list links are cleared and its module set to the one passed, so the pointer
    // returned refers to the host's record alone.
    host->definition_.next = nullptr;
    host->definition_.prev = nullptr;
    host->definition_.module = module;
    host->registered_ = true;
    return &host->definition_;
}

void TQ_CDECL FilterHost::removeFilter(FilterDefinition* fd) {
    // Only the host's own copy is recognised; the call just records the removal in removed_.
    if (loaded_ && fd == &loaded_->definition_) loaded_->removed_ = true;
}

bool TQ_CDECL FilterHost::isFPUEnabled() { return true; }
bool TQ_CDECL FilterHost::isMMXEnabled() { return false; }
void TQ_CDECL FilterHost::initVTables(void*) {}

bool FilterHost::load(const ModuleEntryPoints& entryPoints, std::string& error) {
    if (loaded_) {
        error = "another filter host is already loaded";
        return false;
    }
    if (!entryPoints.init || !entryPoints.deinit) {
        error = "the module lacks its entry points";
        return false;
    }
    entryPoints_ = entryPoints;
    module_ = FilterModule{};
    module_.hInstModule = entryPoints.handle;
    module_.initProc = reinterpret_cast<void*>(entryPoints.init);
    module_.deinitProc = reinterpret_cast<void*>(entryPoints.deinit);
    // Set before init runs because addFilter is called from inside init and must find this host.
    loaded_ = this;

    int version = 0, compatibleVersion = 0;
    const int result = entryPoints.init(&module_, &functions_, version, compatibleVersion);
    // Init either returned nonzero or never called addFilter. Deinit still runs because init was
    // called.
    if (result != 0 || !registered_) {
        entryPoints.deinit(&module_, &functions_);
        loaded_ = nullptr;
        registered_ = false;
        error = "the module registered no filter (init result " + std::to_string(result) + ")";
        return false;
    }
    const FilterDefinition& fd = definition_;
    if (!fd.name || !fd.initProc || !fd.runProc || !fd.fssProc || !fd.script_obj ||
        fd.inst_data_size <= 0) {
        // Registration succeeded here, so unload calls deinit and clears loaded_ and registered_.
        unload();
        error = "the module's filter definition lacks a name, callback or script object";
        return false;
    }
    return true;
}

void FilterHost::unload() {
    // A host that never loaded, or whose load failed before this point, has loaded_ unset and
    // skips deinit.
    if (loaded_ != this) return;
    entryPoints_.deinit(&module_, &functions_);
    loaded_ = nullptr;
    registered_ = false;
}

bool FilterHost::createInstance(std::string& error) {
    const size_t bytes = static_cast<size_t>(definition_.inst_data_size);
    try {
        // Rounds the byte count up to whole max_align_t elements so the record suits any type. For
        // example, 100 bytes with 16-byte elements gives 7 elements (112 bytes), all zeroed.
        instance_.assign((bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t),
                         std::max_align_t{});
    } catch (const std::bad_alloc&) {
        error = "cannot allocate the filter's instance record of " + std::to_string(bytes) + " bytes";
        return false;
    }
    activation_ = FilterActivation{};
    activation_.filter = &definition_;
    activation_.filter_data = instance_.data();
    if (definition_.initProc(&activation_, &functions_) != 0) {
        error = "the filter's initProc failed";
        return false;
    }
    return true;
}

std::string FilterHost::scriptLine() {
    char buffer[128] = {};  // longer than any line of three 32-bit values
    if (!definition_.fssProc(&activation_, &functions_, buffer, static_cast<int>(sizeof buffer)))
        return std::string();
    // Forces termination in case fssProc filled the whole buffer.
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

bool FilterHost::replayConfig(const ConfigValues& values, std::string& error) {
    // As the host's interpreter does: the function found by name, its
    // argument list checked, the integers passed as script values.
    const int32_t ints[3] = {values.boost, values.colourWeighting, values.focus};
    const char* problem = replayScriptCall(definition_.script_obj, activation_, "Config", "0iii", ints, 3);
    if (problem) {
        error = std::string("cannot replay Config(...): ") + problem;
        return false;
    }
    return true;
}

bool FilterHost::start(std::string& error) {
    // startProc is optional; a null one counts as success, as does a null endProc in end.
    if (definition_.startProc && definition_.startProc(&activation_, &functions_) != 0) {
        error = "the filter's startProc failed";
        return false;
    }
    return true;
}

void FilterHost::run(MemoryBitmap& src, MemoryBitmap& dst) {
    activation_.src = &src;
    activation_.dst = &dst;
    definition_.runProc(&activation_, &functions_);
}

bool FilterHost::end(std::string& error) {
    // The bitmaps belong to the caller's last frame, so they are detached before endProc runs.
    activation_.src = nullptr;
    activation_.dst = nullptr;
    if (definition_.endProc && definition_.endProc(&activation_, &functions_) != 0) {
        error = "the filter's endProc failed";
        return false;
    }
    return true;
}

const int32_t* FilterHost::toneTable() const {
    // The record is read as InstanceData only when it is at least that large, which keeps the read
    // inside the allocation.
    if (static_cast<size_t>(definition_.inst_data_size) < sizeof(InstanceData) || instance_.empty())
        return nullptr;
    return static_cast<const InstanceData*>(static_cast<const void*>(instance_.data()))->grayFrame;
}
