// A Windows test host for Tonquill.vdf, run under Wine. The stand-in host
// plays the host for real: it loads the module file and registers it, and
// this program checks the definition the module hands over field by field
// and every call the module makes of the host's function table; it runs
// three instances through their lifecycle (script replay, script line,
// frames), also with the stack misaligned as another compiler's host may
// leave it (32-bit), runs a frame under hosts that present themselves
// otherwise, and unloads. Built in both Windows trees: the numbers that
// differ are the hosts' own (host/HostLayout.h), and the 64-bit module
// never asks a bitmap for its histograms.
#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/HostLayout.h"
#include "host/HostProfile.h"
#include "host/InstanceData.h"
#include "hostkit/StandInHost.h"
#include "hostkit/SyntheticFrames.h"
#include "tests/support/FreshThread.h"

#if defined(__i386__)
// Calls function(first, second) with the stack pointer `shift` bytes below a
// 16-byte boundary before the two arguments go on, so that the callee starts
// with each of the four possible alignments of a 4-byte-aligned stack. (The
// 64-bit hosts call with the stack aligned to 16 bytes, as x64 requires.)
#define TQ_MISALIGNED_HOST_CALLS 1
extern "C" int callWithStackShift(const void* function, const void* first, const void* second,
                                  int shift);
asm(R"(
    .text
    .globl _callWithStackShift
_callWithStackShift:
    pushl %ebp
    movl %esp, %ebp
    movl 20(%ebp), %ecx
    andl $-16, %esp
    subl %ecx, %esp
    pushl 16(%ebp)
    pushl 12(%ebp)
    call *8(%ebp)
    movl %ebp, %esp
    popl %ebp
    ret
)");
#endif

namespace {

// The calls of the host's table at registration: the 32-bit module asks a
// host of version 7 or later for its text, to know whether its bitmaps can
// count; the 64-bit module counts under every host and asks nothing.
const char* registrationCalls(const char* whereAsked) {
    return bitmapHistogramsCanCount ? whereAsked : "addFilter";
}

// A failed expectation, described printf-style.
void check(bool ok, const char* format, ...) {
    if (ok) return;
    char text[1024];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ADD_FAILURE() << text;
}

bool sameText(const char* text, const char* expected) {
    return text && std::strcmp(text, expected) == 0;
}

using Operation = HostCall::Operation;

const char* operationName(Operation operation) {
    switch (operation) {
    case Operation::addFilter: return "addFilter";
    case Operation::removeFilter: return "removeFilter";
    case Operation::isFPUEnabled: return "isFPUEnabled";
    case Operation::isMMXEnabled: return "isMMXEnabled";
    case Operation::initVTables: return "InitVTables";
    case Operation::exceptOutOfMemory: return "ExceptOutOfMemory";
    case Operation::except: return "Except";
    case Operation::getCPUFlags: return "getCPUFlags";
    case Operation::getHostVersionInfo: return "getHostVersionInfo";
    }
    return "?";
}

// Every call the module makes of the host's function table, in order, and
// the bytes of the record it hands to addFilter. Any operation beyond those
// a test expects is one the module has no reason to call.
struct CallLog {
    std::vector<HostCall> calls;
    FilterDefinition received{};
    bool refuse = false;

    HostCallHook hook() {
        return [this](const HostCall& call) {
            calls.push_back(call);
            if (call.operation != Operation::addFilter) return true;
            if (call.definition) std::memcpy(&received, call.definition, sizeof received);
            return !refuse;
        };
    }
    // The operations from call `from` on, e.g. "getHostVersionInfo, addFilter".
    std::string operations(size_t from = 0) const {
        std::string text;
        for (size_t i = from; i < calls.size(); ++i)
            text += std::string(text.empty() ? "" : ", ") + operationName(calls[i].operation);
        return text;
    }
};

void checkDefinition(const FilterDefinition& fd, const ModuleFile& file) {
    check(fd.next == nullptr && fd.prev == nullptr && fd.module == nullptr,
          "next, prev and module are not null in the record handed to addFilter");
    check(sameText(fd.name, "Tonquill and Contrast (1.0)"), "name is \"%s\"", fd.name ? fd.name : "(null)");
    check(sameText(fd.desc, "Automatic midtone and shadow adjustment"), "desc is \"%s\"",
          fd.desc ? fd.desc : "(null)");
    check(sameText(fd.maker, "Vostrel Software"), "maker is \"%s\"", fd.maker ? fd.maker : "(null)");
    check(fd.private_data == nullptr, "private_data is not null");
    const int recordSize = static_cast<int>(hostBytes(4112, 4120));
    check(fd.inst_data_size == recordSize && fd.inst_data_size == static_cast<int>(sizeof(InstanceData)),
          "inst_data_size is %d, expected %d", fd.inst_data_size, recordSize);
    const struct {
        const char* name;
        const void* slot;
    } callbacks[] = {
        {"initProc", reinterpret_cast<const void*>(fd.initProc)},
        {"runProc", reinterpret_cast<const void*>(fd.runProc)},
        {"configProc", reinterpret_cast<const void*>(fd.configProc)},
        {"stringProc", reinterpret_cast<const void*>(fd.stringProc)},
        {"startProc", reinterpret_cast<const void*>(fd.startProc)},
        {"endProc", reinterpret_cast<const void*>(fd.endProc)},
        {"script_obj", fd.script_obj},
        {"fssProc", reinterpret_cast<const void*>(fd.fssProc)},
    };
    for (const auto& c : callbacks)
        check(c.slot && file.contains(c.slot), "%s does not point into the module (%p)", c.name, c.slot);
    check(fd.startProc == fd.endProc, "startProc and endProc differ");
    check(fd.deinitProc == nullptr, "deinitProc is not null");
    check(fd.paramProc == nullptr, "paramProc is not null");
    for (int i = 0; i < 4; ++i) check(fd.reserved[i] == nullptr, "field %d after fssProc is not null", 19 + i);

    if (!fd.script_obj) return;
    const CScriptObject& so = *fd.script_obj;
    check(so.Lookup == nullptr && so.obj_list == nullptr, "the script object has a lookup or sub-objects");
    check(so.func_list && file.contains(so.func_list), "the script object has no function table");
    if (!so.func_list) return;
    const ScriptFunctionDef& config = so.func_list[0];
    check(config.func_ptr && file.contains(reinterpret_cast<const void*>(config.func_ptr)),
          "\"Config\" has no code in the module");
    check(sameText(config.name, "Config"), "the first script function is not \"Config\"");
    check(sameText(config.arg_list, "0iii"), "\"Config\" does not declare \"0iii\"");
    const ScriptFunctionDef& end = so.func_list[1];
    check(!end.func_ptr && !end.name && !end.arg_list, "the function table does not end after \"Config\"");
}

// A registration the host refuses: the module answers 1, writes neither
// integer, and withdraws nothing at unload. The host then lets the module
// go (the StandInHost releases the library), to load it afresh.
void refusedRegistration() {
    CallLog log;
    log.refuse = true;
    // Announcing 7, not 8: the module's own 8 would show if it wrote it.
    HostIdentity identity = realHostIdentity();
    identity.interfaceVersion = 7;
    StandInHost host(identity, log.hook());
    std::string error;
    check(!host.loadModule(error), "the host refused the registration, yet the module loaded");
    check(error.find("(init result 1)") != std::string::npos, "a refused registration: %s", error.c_str());
    check(host.moduleVersion() == 7 && host.moduleCompatibleVersion() == 0,
          "a refused registration wrote %d and %d", host.moduleVersion(), host.moduleCompatibleVersion());
    check(log.operations() == registrationCalls("getHostVersionInfo, addFilter"),
          "a refused registration and its unload called: %s", log.operations().c_str());
}

// The record the host allocated with 0xCD in every byte: initProc writes
// the three settings and nothing else, within inst_data_size.
void checkFreshInstance(FilterInstance& instance) {
    const InstanceData* r = instance.record();
    check(r != nullptr, "the instance has no record of our size");
    if (!r) return;
    check(r->boost == 0 && r->colourWeighting == 150 && r->focus == 150, "initProc set %d, %d, %d", r->boost,
          r->colourWeighting, r->focus);
    bool untouched = instance.recordGuardIntact();
    const auto* tables = reinterpret_cast<const uint8_t*>(r->lumaFrame);
    for (size_t i = 0; i < 4 * 256 * sizeof(int32_t); ++i) untouched = untouched && tables[i] == 0xCD;
    check(untouched, "initProc touched more than the three settings");
}

void checkSettings(FilterInstance& instance, int32_t boost, int32_t colourWeighting, int32_t focus,
                   const char* after) {
    const InstanceData& r = *instance.record();
    check(r.boost == boost && r.colourWeighting == colourWeighting && r.focus == focus,
          "%s: the record holds %d, %d, %d; expected %d, %d, %d", after, r.boost, r.colourWeighting, r.focus,
          boost, colourWeighting, focus);
}

void replay(FilterInstance& instance, int32_t b, int32_t c, int32_t f, int32_t valueType = scriptValueInt) {
    std::string error;
    check(instance.replayConfig(b, c, f, error, valueType), "replaying Config(%d, %d, %d) as values of type %d: %s",
          b, c, f, valueType, error.c_str());
}

// The writer with short buffers: a cut, terminated line and no byte written
// at or past `length` (length 0 writes nothing at all).
void checkShortBuffers(StandInHost& host, FilterInstance& instance, const std::string& line,
                       std::initializer_list<int> lengths) {
    for (int length : lengths) {
        char buffer[80];
        std::memset(buffer, 0x5C, sizeof buffer);
        check(host.definition().fssProc(&instance.activation(), &host.functions(), buffer, length),
              "fssProc(length %d) returned false", length);
        bool guard = true;
        for (size_t i = static_cast<size_t>(length); i < sizeof buffer; ++i) guard = guard && buffer[i] == 0x5C;
        check(guard, "fssProc wrote past length %d for \"%s\"", length, line.c_str());
        if (length > 0) {
            const size_t kept = line.size() < static_cast<size_t>(length) ? line.size() : length - 1;
            check(std::memchr(buffer, 0, length) && line.compare(0, kept, buffer) == 0 &&
                      std::strlen(buffer) == kept,
                  "fssProc(length %d) gave \"%.*s\" for \"%s\"", length, length, buffer, line.c_str());
        }
    }
}

// A frame as the host keeps it (bottom-up, rows padded by 8 bytes), with a
// destination whose bytes show any write outside the pixels.
struct Frame {
    int32_t w, h, pitch;
    std::vector<uint8_t> in, out;
    HostBitmap src, dst;
    Frame(int32_t width, int32_t height, uint32_t seed)
        : w(width), h(height), pitch(4 * width + 8),
          in(static_cast<size_t>(pitch) * height, 0x5A), out(in.size(), 0xAB) {
        fillNaturalFrame(in.data(), w, h, pitch, seed);
        src.attach(in.data(), w, h, pitch);
        dst.attach(out.data(), w, h, pitch);
    }
    bool paddingIntact() const {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t i = 4 * w; i < pitch; ++i)
                if (out[static_cast<size_t>(y) * pitch + i] != 0xAB) return false;
        return true;
    }
};

void runFrames(FilterInstance& a, FilterInstance& b) {
    std::string error;
    check(a.start(error) && b.start(error), "startProc: %s", error.c_str());
    for (int n = 0; n < 2; ++n) {
        for (FilterInstance* instance : {&a, &b}) {
            Frame frame(64, 48, 7u + n);
            check(instance->run(frame.src, frame.dst) == 0, "runProc did not return 0");
            check(frame.paddingIntact(), "runProc wrote into the row padding");
            check(frame.out != std::vector<uint8_t>(frame.out.size(), 0xAB), "runProc wrote no pixel");
        }
    }
    check(a.end(error) && b.end(error), "endProc: %s", error.c_str());
}

// A host's source bitmap that records the module's calls of its slot 14.
class RecordingBitmap : public HostBitmap {
public:
    struct Call {
        int32_t x, y, dx, dy;
        int type;
        bool zeroed;
    };
    mutable std::vector<Call> calls;

    bool Histogram(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t* table, int type) const override {
        bool zeroed = true;
        for (int i = 0; i < 256; ++i) zeroed = zeroed && table[i] == 0;
        calls.push_back({x, y, dx, dy, type, zeroed});
        return HostBitmap::Histogram(x, y, dx, dy, table, type);
    }
};

// One frame asks the host's bitmap for four histograms, each into a zeroed
// table: luma and gray, whole frame and centre rectangle. The 64-bit module
// asks none: the host's x64 Histogram counts nothing.
void checkHistogramCalls(FilterInstance& instance) {
    Frame frame(64, 48, 5u);
    RecordingBitmap src;
    src.attach(frame.in.data(), frame.w, frame.h, frame.pitch);
    check(instance.run(src, frame.dst) == 0, "runProc did not return 0");
    const RecordingBitmap::Call expected[] = {
        {0, 0, 64, 48, 0, true}, {21, 16, 42, 32, 0, true}, {0, 0, 64, 48, 1, true}, {21, 16, 42, 32, 1, true}};
    const size_t expectedCalls = bitmapHistogramsCanCount ? 4 : 0;
    check(src.calls.size() == expectedCalls, "runProc called Histogram %u times, expected %u",
          static_cast<unsigned>(src.calls.size()), static_cast<unsigned>(expectedCalls));
    for (size_t i = 0; i < src.calls.size() && i < 4; ++i) {
        const auto& got = src.calls[i];
        const auto& want = expected[i];
        check(got.x == want.x && got.y == want.y && got.dx == want.dx && got.dy == want.dy &&
                  got.type == want.type && got.zeroed,
              "Histogram call %u: (%d, %d, %d, %d) type %d%s; expected (%d, %d, %d, %d) type %d",
              static_cast<unsigned>(i + 1), got.x, got.y, got.dx, got.dy, got.type,
              got.zeroed ? "" : " into a table not zeroed", want.x, want.y, want.dx, want.dy, want.type);
    }
}

#if defined(TQ_MISALIGNED_HOST_CALLS)
// runProc entered with every alignment of the stack gives the same frame.
// The host's calls go through the trampoline, so the activation's bitmaps
// are set here as FilterInstance::run sets them.
void checkMisalignedEntry(StandInHost& host, FilterInstance& instance) {
    const FilterDefinition& fd = host.definition();
    FilterActivation& fa = instance.activation();
    std::vector<uint8_t> first;
    for (int shift : {0, 4, 8, 12}) {
        Frame frame(64, 48, 11u);
        fa.src = &frame.src;
        fa.dst = &frame.dst;
        int result = -1;
        auto body = [&] {
            callWithStackShift(reinterpret_cast<const void*>(fd.startProc), &fa, &host.functions(), shift);
            result = callWithStackShift(reinterpret_cast<const void*>(fd.runProc), &fa, &host.functions(), shift);
        };
        onFreshThread(body);
        check(result == 0, "runProc entered %d bytes off alignment returned %d", shift, result);
        if (first.empty()) first = frame.out;
        check(frame.out == first, "runProc entered %d bytes off alignment gave another frame", shift);
        fa.src = fa.dst = nullptr;
    }
}
#endif

// Registration, three instances, frames and unload under the real host.
void underTheRealHost() {
    CallLog log;
    StandInHost host(realHostIdentity(), log.hook());
    std::string error;
    if (!host.loadModule(error)) {
        check(false, "%s", error.c_str());
        return;
    }
    check(host.moduleVersion() == 8 && host.moduleCompatibleVersion() == 4, "versions %d and %d, expected 8 and 4",
          host.moduleVersion(), host.moduleCompatibleVersion());
    // A host of version 7 or later is asked its text once, before the filter registers.
    check(log.operations() == registrationCalls("getHostVersionInfo, addFilter"), "registration called: %s",
          log.operations().c_str());
    const HostCall* add = log.calls.empty() ? nullptr : &log.calls.back();
    const int definitionSize = static_cast<int>(hostBytes(88, 176));
    check(add && add->operation == Operation::addFilter && add->module == &host.module(),
          "addFilter did not get the host's FilterModule");
    check(add && add->size == definitionSize, "addFilter got the size %d, expected %d", add ? add->size : -1,
          definitionSize);
    checkDefinition(log.received, *host.moduleFile());
    if (::testing::Test::HasFailure()) return;
    const size_t registered = log.calls.size();

    // Three instances, initialised without the host clearing their records.
    FilterInstance a(host, 0xCD), b(host, 0xCD), c(host, 0xCD);
    for (FilterInstance* instance : {&a, &b, &c}) {
        check(instance->create(error), "%s", error.c_str());
        checkFreshInstance(*instance);
    }
    if (::testing::Test::HasFailure()) return;
    check(a.scriptLine() == "Config(0, 150, 150)", "a fresh instance writes \"%s\"", a.scriptLine().c_str());

    // Config(300, 0, 75) replayed into one instance only.
    replay(a, 300, 0, 75);
    checkSettings(a, 300, 0, 75, "Config(300, 0, 75)");
    check(a.scriptLine() == "Config(300, 0, 75)", "after the replay: \"%s\"", a.scriptLine().c_str());
    check(b.scriptLine() == "Config(0, 150, 150)", "the other instance: \"%s\"", b.scriptLine().c_str());

    // Values outside 0..300 reach the record unchanged, as 32-bit script
    // integers and as the 64-bit ones later hosts pass.
    for (int32_t valueType : {scriptValueInt, scriptValueLong}) {
        replay(c, 1, 2, 3);
        replay(c, INT_MIN, -1, INT_MAX, valueType);
        checkSettings(c, INT_MIN, -1, INT_MAX, valueType == scriptValueInt ? "32-bit values" : "64-bit values");
    }

    // Short buffers, with a 21-character and the longest (35-character) line.
    checkShortBuffers(host, c, "Config(-2147483648, -1, 2147483647)", {0, 1, 10, 21, 22, 35, 36, 46});
    replay(c, 300, 300, 300);
    checkShortBuffers(host, c, "Config(300, 300, 300)", {0, 1, 10, 21, 22, 46});

    // stringProc leaves the host's buffer as it was.
    char summary[128];
    std::memset(summary, 0x77, sizeof summary);
    host.definition().stringProc(&a.activation(), &host.functions(), summary);
    bool unchanged = true;
    for (char ch : summary) unchanged = unchanged && ch == 0x77;
    check(unchanged, "stringProc wrote into the buffer");

    // A run of frames through two instances; settings stay as they were.
    runFrames(a, b);
    check(a.scriptLine() == "Config(300, 0, 75)" && b.scriptLine() == "Config(0, 150, 150)",
          "a run changed the settings");
    checkHistogramCalls(b);
#if defined(TQ_MISALIGNED_HOST_CALLS)
    checkMisalignedEntry(host, a);
#endif
    for (FilterInstance* instance : {&a, &b, &c})
        check(instance->recordGuardIntact(), "a callback wrote past inst_data_size");
    check(log.calls.size() == registered, "instances and frames called: %s", log.operations(registered).c_str());

    // Unload: the handle addFilter returned comes back, and nothing else is called.
    host.unload();
    check(log.operations(registered) == "removeFilter", "unload called: %s", log.operations(registered).c_str());
    check(log.calls.size() == registered + 1 && log.calls.back().definition == &host.definition(),
          "removeFilter got %p, expected the handle %p",
          log.calls.size() > registered ? static_cast<void*>(log.calls.back().definition) : nullptr,
          static_cast<const void*>(&host.definition()));
    check(host.removed(), "the host saw no withdrawal of its definition");
}

// Hosts that present themselves otherwise. A host before interface version
// 7 has no entry 9: the module must not ask it for a text (here one that,
// read, would name the other loader); a host whose text names another
// program has bitmap operations. Under both, and under the real host, the
// 32-bit module asks the bitmaps for the four histograms; under the other
// loader it counts them itself, as the 64-bit module does under every host
// (the real one being the host's x64 build, whose Histogram counts nothing),
// and so also under a host that names itself as the real one and whose
// bitmaps' table of operations holds garbage. All give the same frame,
// byte for byte.
void underOtherHosts() {
    HostIdentity version6{6, "Avisynth+ VirtualDub interface", true};
    HostIdentity anotherProgram{20, "Kestrel Video Editor 2.4", true};
    HostIdentity realHostWithGarbageTable = realHostIdentity();
    realHostWithGarbageTable.bitmapOperations = false;
    const unsigned asked = bitmapHistogramsCanCount ? 4 : 0;
    struct Host {
        const char* what;
        HostIdentity identity;
        const char* registration;  // the calls of the function table at registration
        unsigned histogramCalls;   // of the source bitmap's Histogram
    };
    std::vector<Host> hosts = {
        {"the real host", realHostIdentity(), registrationCalls("getHostVersionInfo, addFilter"), asked},
        {"a host of interface version 6", version6, "addFilter", asked},
        {"a host whose text names another program", anotherProgram,
         registrationCalls("getHostVersionInfo, addFilter"), asked},
        {"the host without bitmap operations", hostWithoutBitmapOperations(),
         registrationCalls("getHostVersionInfo, addFilter"), 0},
    };
    if (!bitmapHistogramsCanCount)
        hosts.push_back({"the real host with garbage in its bitmaps' table", realHostWithGarbageTable, "addFilter", 0});
    std::vector<uint8_t> realHostFrame;
    for (const auto& h : hosts) {
        CallLog log;
        StandInHost host(h.identity, log.hook());
        std::string error;
        FilterInstance instance(host);
        if (!host.loadModule(error) || !instance.create(error) || !instance.replayConfig(200, 100, 250, error) ||
            !instance.start(error)) {
            check(false, "%s: %s", h.what, error.c_str());
            continue;
        }
        check(log.operations() == h.registration, "%s: registration called %s, expected %s", h.what,
              log.operations().c_str(), h.registration);
        const size_t registered = log.calls.size();

        // An odd size: the centre rectangle starts at odd offsets.
        Frame frame(37, 23, 19u);
        RecordingBitmap src;
        src.attach(frame.in.data(), frame.w, frame.h, frame.pitch);
        int result = -1;
        auto body = [&] { result = instance.run(src, frame.dst); };
        onFreshThread(body);
        check(result == 0, "%s: runProc returned %d", h.what, result);
        check(src.calls.size() == h.histogramCalls, "%s: the bitmap's Histogram was called %u times, expected %u",
              h.what, static_cast<unsigned>(src.calls.size()), h.histogramCalls);
        check(frame.paddingIntact(), "%s: runProc wrote into the row padding", h.what);
        if (realHostFrame.empty())
            realHostFrame = frame.out;
        else
            check(frame.out == realHostFrame, "%s: the frame differs from the real host's", h.what);

        check(instance.end(error), "%s: %s", h.what, error.c_str());
        host.unload();
        check(log.operations(registered) == "removeFilter", "%s: the run and unload called %s", h.what,
              log.operations(registered).c_str());
    }
}

TEST(ModuleUnderWine, RefusedRegistrationLeavesNothingBehind) { refusedRegistration(); }

TEST(ModuleUnderWine, RegistersRunsThreeInstancesAndUnloadsAsTheRealHostExpects) { underTheRealHost(); }

TEST(ModuleUnderWine, GivesTheRealHostsFrameUnderHostsOfOtherKinds) { underOtherHosts(); }

}  // namespace
