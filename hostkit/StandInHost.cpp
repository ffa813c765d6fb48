/*
 * Plays the host for a filter module: StandInHost fills the host's function table with static
 * callbacks, calls the module's init, and keeps its own copy of the definition the module passes
 * to addFilter. Because those callbacks get no context, they reach the host through the static
 * loaded_, so one host may be loaded at a time. Every callback first shows a HostCall to the hook.
 * FilterInstance then works from the loaded host's definition: create allocates the record and
 * calls initProc, then start, run per frame and end follow. unload, or the destructor, calls
 * deinit.
 */
#include "hostkit/StandInHost.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/InstanceData.h"

// Only the x64 identity, interface version 17, sets histogramsCount to false; the 32-bit one
// announces version 8 and keeps both bitmap flags true.
HostIdentity realHostIdentity() {
#if defined(_WIN64)
    return HostIdentity{17, "Tonquill stand-in host (x64)", true, false};
#else
    return HostIdentity{8, "Tonquill stand-in host", true, true};
#endif
}

// histogramsCount keeps its default of true, but run never asks these bitmaps to count, since
// bitmapOperations is false.
HostIdentity hostWithoutBitmapOperations() {
    return HostIdentity{20, "Avisynth+ VirtualDub interface", false};
}

// ---------------------------------------------------------------------------
// Registration

StandInHost* StandInHost::loaded_ = nullptr;

// functions_ is value-initialized where it is declared, so any table slot not set here stays null.
StandInHost::StandInHost(HostIdentity identity, HostCallHook hook)
    : identity_(identity), hook_(std::move(hook)) {
    functions_.addFilter = addFilter;
    functions_.removeFilter = removeFilter;
    functions_.isFPUEnabled = isFPUEnabled;
    functions_.isMMXEnabled = isMMXEnabled;
    functions_.InitVTables = initVTables;
    functions_.ExceptOutOfMemory = exceptOutOfMemory;
    functions_.Except = except;
    functions_.getCPUFlags = getCPUFlags;
    functions_.getHostVersionInfo = getHostVersionInfo;
}

// unload does nothing unless this host is the loaded one, so a host that never loaded calls no
// deinit.
StandInHost::~StandInHost() { unload(); }

// True when no host is loaded or it has no hook. Only addFilter acts on a false result; the other
// callbacks call the hook and ignore its answer.
bool StandInHost::notify(HostCall call) {
    return !loaded_ || !loaded_->hook_ || loaded_->hook_(call);
}

// The module registers from inside init, when loaded_ already points at this host. Returns the
// host's copy, so the handle the module later gives removeFilter is &definition_.
FilterDefinition* TQ_CDECL StandInHost::addFilter(FilterModule* module, FilterDefinition* fd, int size) {
    HostCall call{HostCall::Operation::addFilter};
    call.module = module;
    call.definition = fd;
    call.size = size;
    StandInHost* host = loaded_;
    // A hook returning false refuses before any other check, and nothing is registered.
    if (!notify(call)) return nullptr;
    // The host keeps its own copy of the definition; a record shorter than
    // ours would leave callbacks unknown, so it is refused.
    if (!host || !fd || size < static_cast<int>(sizeof(FilterDefinition)) || host->registered_)
        return nullptr;
    // Only sizeof(FilterDefinition) bytes are copied, so a larger size leaves the module's extra
    // tail unread. The list links are cleared, and module is set to the host's own FilterModule.
    std::memcpy(&host->definition_, fd, sizeof(FilterDefinition));
    host->definition_.next = nullptr;
    host->definition_.prev = nullptr;
    host->definition_.module = module;
    host->registered_ = true;
    return &host->definition_;
}

// Only a handle equal to the host's copy marks the filter removed; registered_ and the copy stay
// as they were.
void TQ_CDECL StandInHost::removeFilter(FilterDefinition* fd) {
    HostCall call{HostCall::Operation::removeFilter};
    call.definition = fd;
    notify(call);
    if (loaded_ && fd == &loaded_->definition_) loaded_->removed_ = true;
}

// Reports the FPU as enabled and, below, MMX as not, whatever the processor has.
bool TQ_CDECL StandInHost::isFPUEnabled() {
    notify(HostCall{HostCall::Operation::isFPUEnabled});
    return true;
}

bool TQ_CDECL StandInHost::isMMXEnabled() {
    notify(HostCall{HostCall::Operation::isMMXEnabled});
    return false;
}

void TQ_CDECL StandInHost::initVTables(void*) { notify(HostCall{HostCall::Operation::initVTables}); }

// Ends the program after the message; control never returns to the module.
void TQ_CDECL StandInHost::exceptOutOfMemory() {
    notify(HostCall{HostCall::Operation::exceptOutOfMemory});
    std::fprintf(stderr, "stand-in host: the filter reported that it ran out of memory\n");
    std::abort();
}

// The module supplies format and the arguments, which are printed as by printf; then the program
// ends.
void TQ_CDECL StandInHost::except(const char* format, ...) {
    notify(HostCall{HostCall::Operation::except});
    std::fprintf(stderr, "stand-in host: the filter reported an error: ");
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
    std::abort();
}

// Reports no processor features: the result is always 0.
int32_t TQ_CDECL StandInHost::getCPUFlags() {
    notify(HostCall{HostCall::Operation::getCPUFlags});
    return 0;
}

// Writes the version text, cut to length - 1 characters and terminated by snprintf, and returns
// the interface version. For example, a length of 4 leaves the first three characters. With no
// loaded host, no buffer or no room, it writes nothing and returns 0.
int32_t TQ_CDECL StandInHost::getHostVersionInfo(char* buffer, int length) {
    notify(HostCall{HostCall::Operation::getHostVersionInfo});
    if (!loaded_ || !buffer || length <= 0) return 0;
    std::snprintf(buffer, static_cast<size_t>(length), "%s", loaded_->identity_.versionText);
    return loaded_->identity_.interfaceVersion;
}

// Each call replaces file_, closing any module file opened before; load is reached only when open
// succeeds.
bool StandInHost::loadModule(std::string& error, const std::string& modulePath) {
    file_ = std::make_unique<ModuleFile>();
    return file_->open(modulePath, error) && load(file_->entryPoints(), error);
}

bool StandInHost::load(const ModuleEntryPoints& entryPoints, std::string& error) {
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
    // Set before init, because the module's addFilter reaches this host only through loaded_.
    // registered_ and removed_ start over for this module.
    loaded_ = this;
    registered_ = false;
    removed_ = false;

    // The host announces its own interface version; the module answers with its own.
    int version = identity_.interfaceVersion, compatibleVersion = 0;
    // version and compatibleVersion are read back after init and kept as the module's versions.
    const int result = entryPoints.init(&module_, &functions_, version, compatibleVersion);
    moduleVersion_ = version;
    moduleCompatibleVersion_ = compatibleVersion;
    // An init that fails, or one that never called addFilter, still gets its deinit, and loaded_
    // is cleared so another host may load.
    if (result != 0 || !registered_) {
        entryPoints.deinit(&module_, &functions_);
        loaded_ = nullptr;
        registered_ = false;
        error = "the module registered no filter (init result " + std::to_string(result) + ")";
        return false;
    }
    const FilterDefinition& fd = definition_;
    // Later calls rely on these: run calls runProc without checking it, and create sizes the
    // record from inst_data_size.
    if (!fd.name || !fd.initProc || !fd.runProc || !fd.fssProc || !fd.script_obj ||
        fd.inst_data_size <= 0) {
        unload();
        error = "the module's filter definition lacks a name, callback or script object";
        return false;
    }
    return true;
}

// Only the loaded host calls deinit, so a second unload, or the destructor after one, does
// nothing. removed_ keeps its value until the next load.
void StandInHost::unload() {
    if (loaded_ != this) return;
    entryPoints_.deinit(&module_, &functions_);
    loaded_ = nullptr;
    registered_ = false;
}

// ---------------------------------------------------------------------------
// Instances

namespace {

// Bitmaps of a host without bitmap operations: the module's view of the
// bitmap is the same bytes, but the table of operations is a poisoned one.
[[noreturn]] void bitmapOperationCalled() {
    // Flushed before abort so the message is not left in a buffer.
    std::fprintf(stderr, "stand-in host: the filter called an operation of a bitmap that has none\n");
    std::fflush(stderr);
    std::abort();
}

using PoisonedSlot = void (*)();
// Every one of the 16 slots ends the program, so whichever of them the module reaches through the
// table stops it with the message.
const PoisonedSlot poisonedTable[16] = {
    bitmapOperationCalled, bitmapOperationCalled, bitmapOperationCalled, bitmapOperationCalled,
    bitmapOperationCalled, bitmapOperationCalled, bitmapOperationCalled, bitmapOperationCalled,
    bitmapOperationCalled, bitmapOperationCalled, bitmapOperationCalled, bitmapOperationCalled,
    bitmapOperationCalled, bitmapOperationCalled, bitmapOperationCalled, bitmapOperationCalled,
};

struct ForeignBitmap {
    alignas(VFBitmap) unsigned char bytes[sizeof(VFBitmap)];

    // Copies the whole VFBitmap as bytes, so every field after the table pointer keeps the host
    // bitmap's value. Changes the module makes to the copy's own fields are not copied back.
    explicit ForeignBitmap(const VFBitmap& bitmap) {
        std::memcpy(bytes, static_cast<const void*>(&bitmap), sizeof bytes);
        const void* table = poisonedTable;
        std::memcpy(bytes, &table, sizeof table);  // the table pointer comes first
    }
    VFBitmap* asHostsBitmap() { return reinterpret_cast<VFBitmap*>(bytes); }
};

}  // namespace

FilterInstance::FilterInstance(StandInHost& host, uint8_t fill) : host_(host), fill_(fill) {}

// The record is rounded up to whole max_align_t units. With inst_data_size 100, the 16 guard bytes
// make 116, which is 8 units or 128 bytes where max_align_t is 16 bytes. A negative size counts as
// 0.
bool FilterInstance::create(std::string& error) {
    const FilterDefinition& fd = host_.definition();
    const size_t bytes = static_cast<size_t>(fd.inst_data_size > 0 ? fd.inst_data_size : 0);
    try {
        const size_t guarded = bytes + recordGuardBytes;
        record_.assign((guarded + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t), std::max_align_t{});
    } catch (const std::bad_alloc&) {
        error = "cannot allocate the filter's instance record of " + std::to_string(bytes) + " bytes";
        return false;
    }
    // Fills the record, guard and padding alike, so initProc sees memory of a known value and
    // recordGuardIntact can compare the guard with fill_.
    std::memset(record_.data(), fill_, record_.size() * sizeof(std::max_align_t));
    activation_ = FilterActivation{};
    // The activation points at the host's copy of the definition and at the record; a missing
    // initProc, or a nonzero result from it, is a failure.
    activation_.filter = const_cast<FilterDefinition*>(&fd);
    activation_.filter_data = record_.data();
    if (!fd.initProc || fd.initProc(&activation_, &host_.functions()) != 0) {
        error = "the filter's initProc failed";
        return false;
    }
    return true;
}

// Null before create, or when inst_data_size is too small to hold this module's InstanceData.
InstanceData* FilterInstance::record() {
    const int size = host_.definition().inst_data_size;
    if (size <= 0 || static_cast<size_t>(size) < sizeof(InstanceData) || record_.empty())
        return nullptr;
    return static_cast<InstanceData*>(static_cast<void*>(record_.data()));
}

// Reuses the non-const record, which changes nothing.
const InstanceData* FilterInstance::record() const {
    return const_cast<FilterInstance*>(this)->record();
}

// Looks only at the 16 bytes right after inst_data_size bytes; padding past them is not checked.
// Before create there is no guard, and the answer is true.
bool FilterInstance::recordGuardIntact() const {
    if (record_.empty()) return true;
    const int size = host_.definition().inst_data_size;
    const size_t bytes = static_cast<size_t>(size > 0 ? size : 0);
    const auto* guard = reinterpret_cast<const uint8_t*>(record_.data()) + bytes;
    for (size_t i = 0; i < recordGuardBytes; ++i)
        if (guard[i] != fill_) return false;
    return true;
}

// Empty when fssProc is missing or returns false. The last byte is forced to zero in case the
// callback filled the buffer without ending it.
std::string FilterInstance::scriptLine() {
    char buffer[128] = {};  // longer than any line of three 32-bit values
    const FilterDefinition& fd = host_.definition();
    if (!fd.fssProc || !fd.fssProc(&activation_, &host_.functions(), buffer, static_cast<int>(sizeof buffer)))
        return std::string();
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

bool FilterInstance::replayConfig(int32_t boost, int32_t colourWeighting, int32_t focus, std::string& error,
                                  int32_t valueType) {
    // As the host's interpreter does: the function found by name, its
    // argument list checked, the integers passed as an array of script values.
    const CScriptObject* object = host_.definition().script_obj;
    // Makes the same checks in the same order as replayScriptCall, for the name Config and the
    // argument list 0iii. The search stops at a null def, and object is tested first, so def is
    // read only once it exists.
    const char* problem = nullptr;
    const ScriptFunctionDef* def = object ? object->func_list : nullptr;
    while (def && def->name && std::strcmp(def->name, "Config") != 0) ++def;
    if (!object || !object->func_list)
        problem = "the definition has no script functions";
    else if (!def->name)
        problem = "the script function is not in the table";
    else if (!def->arg_list || std::strcmp(def->arg_list, "0iii") != 0)
        problem = "the script function declares another argument list";
    else if (!def->func_ptr)
        problem = "the script function has no code";
    if (problem) {
        error = std::string("cannot replay Config(...): ") + problem;
        return false;
    }
    const int32_t values[3] = {boost, colourWeighting, focus};
    CScriptValue argv[3];
    for (int i = 0; i < 3; ++i) {
        // Zeroed first, so the fields not set here and the unused bytes of the union hold zero.
        std::memset(&argv[i], 0, sizeof argv[i]);
        argv[i].type = valueType;
        if (valueType == scriptValueLong)
            argv[i].u.l = values[i];  // sign-extended to 64 bits, as the later hosts pass integers
        else
            argv[i].u.i = values[i];
    }
    // There is no interpreter context: the first argument is null, and the activation stands for
    // the instance.
    def->func_ptr(nullptr, &activation_, argv, 3);
    return true;
}

bool FilterInstance::start(std::string& error) {
    return callStartOrEnd(host_.definition().startProc, "startProc", error);
}

// The filter may leave either callback unset: nothing to call then.
bool FilterInstance::callStartOrEnd(FilterStartProc proc, const char* name, std::string& error) {
    // A missing callback counts as success; any nonzero result is a failure.
    if (proc && proc(&activation_, &host_.functions()) != 0) {
        error = std::string("the filter's ") + name + " failed";
        return false;
    }
    return true;
}

int FilterInstance::run(HostBitmap& src, HostBitmap& dst) {
    const FilterDefinition& fd = host_.definition();
    int result;
    // With bitmap operations the module gets the HostBitmaps themselves, told whether to count
    // histograms, and src's pixels are held only while runProc runs.
    if (host_.identity().bitmapOperations) {
        src.countHistograms(host_.identity().histogramsCount);
        src.holdPixels();
        activation_.src = &src;
        activation_.dst = &dst;
        result = fd.runProc(&activation_, &host_.functions());
        src.releasePixels();
    } else {
        // Without them the module sees stack copies with the poisoned table, which live only while
        // runProc runs. When src and dst are one bitmap, both pointers name one copy.
        ForeignBitmap foreignSrc(src), foreignDst(dst);
        activation_.src = foreignSrc.asHostsBitmap();
        activation_.dst = &src == &dst ? activation_.src : foreignDst.asHostsBitmap();
        result = fd.runProc(&activation_, &host_.functions());
    }
    // Cleared so that no pointer to a frame, or to the stack copies above, outlives the run.
    activation_.src = nullptr;
    activation_.dst = nullptr;
    return result;
}

bool FilterInstance::end(std::string& error) {
    return callStartOrEnd(host_.definition().endProc, "endProc", error);
}

// The record's gray-histogram cells, read in place; null whenever record() is.
const int32_t* FilterInstance::toneTable() const {
    const InstanceData* r = record();
    return r ? r->grayFrame : nullptr;
}
