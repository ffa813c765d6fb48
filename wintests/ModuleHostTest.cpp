// A Windows test host for Tonquill.vdf, run under Wine. It plays the host for
// real: loads the module file, registers it with its own FilterFunctions,
// checks the definition it receives field by field, runs two instances
// through their lifecycle (script replay, script line, frames), also with the
// stack misaligned as another compiler's host may leave it, and unloads.
// Prints a line per failure and exits non-zero if there was any.
#include <windows.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/InstanceData.h"
#include "hostkit/MemoryBitmap.h"
#include "hostkit/ScriptReplay.h"
#include "hostkit/SyntheticFrames.h"
#include "wintests/RecordingHost.h"

// Calls function(first, second) with the stack pointer `shift` bytes below a
// 16-byte boundary before the two arguments go on, so that the callee starts
// with each of the four possible alignments of a 4-byte-aligned stack.
extern "C" int callWithStackShift(const void* function, const void* first, const void* second,
                                  int shift);
// Saves ebp, reads `shift` from 20(%ebp), rounds esp down to 16 and subtracts `shift`, pushes
// `second` then `first`, and calls `function`; restoring esp from ebp undoes it all. Entry esp is
// 16k-shift-12: shift 0 leaves it 4 below a boundary's multiple, shift 4 aligned, 8 at 12, 12 at
// 8.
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

namespace {

// Counted by check and reported by main at the end.
int failures = 0;

// Prints nothing on success; on failure prints the formatted message and counts it.
void check(bool ok, const char* format, ...) {
    if (ok) return;
    ++failures;
    std::va_list args;
    va_start(args, format);
    std::printf("FAIL: ");
    std::vprintf(format, args);
    std::printf("\n");
    va_end(args);
}

// A null text never matches.
bool sameText(const char* text, const char* expected) {
    return text && std::strcmp(text, expected) == 0;
}

// A host-allocated instance: inst_data_size bytes that nobody has cleared.
struct Instance {
    std::vector<uint8_t> bytes;
    FilterActivation fa{};

    // Record size plus 16 guard bytes, all 0xCD, so initProc sees uncleared memory and any write
    // past inst_data_size changes the guard.
    Instance(FilterDefinition& fd) : bytes(static_cast<size_t>(fd.inst_data_size) + 16, 0xCD) {
        fa.filter = &fd;
        fa.filter_data = bytes.data();
    }
    InstanceData& record() { return *reinterpret_cast<InstanceData*>(bytes.data()); }
    bool guardIntact() const {
        for (size_t i = bytes.size() - 16; i < bytes.size(); ++i)
            if (bytes[i] != 0xCD) return false;
        return true;
    }
};

// The buffer starts zeroed, so a false return still yields a terminated, empty line.
std::string scriptLine(FilterDefinition& fd, Instance& instance, const FilterFunctions& ff) {
    char buffer[64] = {};
    check(fd.fssProc(&instance.fa, &ff, buffer, sizeof buffer), "fssProc returned false");
    return buffer;
}

// Replays "Config" with three integers through the module's script table; replayScriptCall returns
// null on success or an error text.
void replayConfig(FilterDefinition& fd, Instance& instance, int32_t b, int32_t c, int32_t f) {
    const int32_t values[3] = {b, c, f};
    const char* error = replayScriptCall(fd.script_obj, instance.fa, "Config", "0iii", values, 3);
    check(error == nullptr, "replaying Config(%d, %d, %d): %s", b, c, f, error ? error : "");
}

void checkDefinition(const FilterDefinition& fd, const LoadedModule& module) {
    check(fd.next == nullptr && fd.prev == nullptr && fd.module == nullptr,
          "next, prev and module are not null in the record handed to addFilter");
    check(sameText(fd.name, "Tonquill and Contrast (1.0)"), "name is \"%s\"", fd.name ? fd.name : "(null)");
    check(sameText(fd.desc, "Automatic midtone and shadow adjustment"), "desc is \"%s\"",
          fd.desc ? fd.desc : "(null)");
    check(sameText(fd.maker, "Vostrel Software"), "maker is \"%s\"", fd.maker ? fd.maker : "(null)");
    check(fd.private_data == nullptr, "private_data is not null");
    // The size must match both a fixed value and this program's record type, so the module and the
    // tests agree on the record layout.
    check(fd.inst_data_size == 4112 && fd.inst_data_size == static_cast<int>(sizeof(InstanceData)),
          "inst_data_size is %d, expected 4112", fd.inst_data_size);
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
    // Every callback and the script object must be non-null and lie inside the loaded module's
    // image.
    for (const auto& c : callbacks)
        check(c.slot && module.contains(c.slot), "%s does not point into the module (%p)", c.name, c.slot);
    check(fd.startProc == fd.endProc, "startProc and endProc differ");
    check(fd.deinitProc == nullptr, "deinitProc is not null");
    check(fd.paramProc == nullptr, "paramProc is not null");
    // Reserved slots are named by their position, 19 to 22, in the definition.
    for (int i = 0; i < 4; ++i) check(fd.reserved[i] == nullptr, "field %d after fssProc is not null", 19 + i);

    if (!fd.script_obj) return;
    const CScriptObject& so = *fd.script_obj;
    check(so.Lookup == nullptr && so.obj_list == nullptr, "the script object has a lookup or sub-objects");
    check(so.func_list && module.contains(so.func_list), "the script object has no function table");
    if (!so.func_list) return;
    // The table must hold "Config" first and then an all-null entry that ends it.
    const ScriptFunctionDef& config = so.func_list[0];
    check(config.func_ptr && module.contains(reinterpret_cast<const void*>(config.func_ptr)),
          "\"Config\" has no code in the module");
    check(sameText(config.name, "Config"), "the first script function is not \"Config\"");
    check(sameText(config.arg_list, "0iii"), "\"Config\" does not declare \"0iii\"");
    const ScriptFunctionDef& end = so.func_list[1];
    check(!end.func_ptr && !end.name && !end.arg_list, "the function table does not end after \"Config\"");
}

// The writer with short buffers: a cut, terminated line and no byte written
// at or past `length` (length 0 writes nothing at all).
void checkShortBuffers(FilterDefinition& fd, Instance& instance, const FilterFunctions& ff,
                       const std::string& line, std::initializer_list<int> lengths) {
    // The buffer is pre-filled with 0x5C and every byte from `length` on must keep it. For
    // "Config(300, 300, 300)" and length 10, kept is 9, so the buffer must hold "Config(30" and a
    // terminator.
    for (int length : lengths) {
        char buffer[80];
        std::memset(buffer, 0x5C, sizeof buffer);
        check(fd.fssProc(&instance.fa, &ff, buffer, length), "fssProc(length %d) returned false", length);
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

struct Frame {
    int32_t w, h, pitch;
    std::vector<uint8_t> in, out;
    MemoryBitmap src, dst;
    // 8 padding bytes per row; input bytes start at 0x5A and output bytes at 0xAB, so untouched
    // output padding can be checked.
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

// Each instance gets one startProc, two frames (seeds 7 then 8, alternating between the instances)
// and one endProc.
void runFrames(FilterDefinition& fd, Instance& a, Instance& b, const FilterFunctions& ff) {
    check(fd.startProc(&a.fa, &ff) == 0 && fd.startProc(&b.fa, &ff) == 0, "startProc did not return 0");
    for (int n = 0; n < 2; ++n) {
        for (Instance* instance : {&a, &b}) {
            Frame frame(64, 48, 7u + n);
            instance->fa.src = &frame.src;
            instance->fa.dst = &frame.dst;
            check(fd.runProc(&instance->fa, &ff) == 0, "runProc did not return 0");
            check(frame.paddingIntact(), "runProc wrote into the row padding");
            // An output still all 0xAB means runProc wrote no pixel.
            check(frame.out != std::vector<uint8_t>(frame.out.size(), 0xAB), "runProc wrote no pixel");
            // The pointers are cleared because the frame's bitmaps go out of scope at the end of
            // this pass.
            instance->fa.src = instance->fa.dst = nullptr;
        }
    }
    check(fd.endProc(&a.fa, &ff) == 0 && fd.endProc(&b.fa, &ff) == 0, "endProc did not return 0");
}

// A source bitmap that records the module's calls of its slot 14.
class RecordingBitmap : public MemoryBitmap {
public:
    struct Call {
        int32_t x, y, dx, dy;
        int type;
        bool zeroed;
    };
    mutable std::vector<Call> calls;

    // Notes whether the table was all zero on entry, then lets the base bitmap fill it.
    bool Histogram(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t* table, int type) const override {
        bool zeroed = true;
        for (int i = 0; i < 256; ++i) zeroed = zeroed && table[i] == 0;
        calls.push_back({x, y, dx, dy, type, zeroed});
        return MemoryBitmap::Histogram(x, y, dx, dy, table, type);
    }
};

// One frame asks the host's bitmap for four histograms, each into a zeroed
// table: luma and gray, whole frame and centre rectangle.
void checkHistogramCalls(FilterDefinition& fd, Instance& instance, const FilterFunctions& ff) {
    Frame frame(64, 48, 5u);
    RecordingBitmap src;
    src.attach(frame.in.data(), frame.w, frame.h, frame.pitch);
    instance.fa.src = &src;
    instance.fa.dst = &frame.dst;
    check(fd.runProc(&instance.fa, &ff) == 0, "runProc did not return 0");
    instance.fa.src = instance.fa.dst = nullptr;
    // Type 0 then type 1, each first over the whole 64x48 frame and then over (21, 16, 42, 32).
    const RecordingBitmap::Call expected[] = {
        {0, 0, 64, 48, 0, true}, {21, 16, 42, 32, 0, true}, {0, 0, 64, 48, 1, true}, {21, 16, 42, 32, 1, true}};
    check(src.calls.size() == 4, "runProc called Histogram %u times, expected 4", static_cast<unsigned>(src.calls.size()));
    // At most four calls are compared even when the count is wrong, with one line for each call
    // that differs.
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

// runProc entered with every alignment of the stack gives the same frame.
void checkMisalignedEntry(FilterDefinition& fd, Instance& instance, const FilterFunctions& ff) {
    std::vector<uint8_t> first;
    // Entry stack pointers end 4, 0, 12 and 8 bytes past a 16-byte boundary.
    for (int shift : {0, 4, 8, 12}) {
        Frame frame(64, 48, 11u);
        instance.fa.src = &frame.src;
        instance.fa.dst = &frame.dst;
        int result = -1;
        // startProc and runProc both go through the shift helper on a fresh thread; `result` stays
        // -1 if the body never ran.
        auto body = [&] {
            callWithStackShift(reinterpret_cast<const void*>(fd.startProc), &instance.fa, &ff, shift);
            result = callWithStackShift(reinterpret_cast<const void*>(fd.runProc), &instance.fa, &ff, shift);
        };
        check(runOnFreshThread(body), "cannot start a thread");
        check(result == 0, "runProc entered %d bytes off alignment returned %d", shift, result);
        // The first shift's frame is the one the other shifts must match.
        if (first.empty()) first = frame.out;
        check(frame.out == first, "runProc entered %d bytes off alignment gave another frame", shift);
        instance.fa.src = instance.fa.dst = nullptr;
    }
}

}  // namespace

int main() {
    LoadedModule module;
    if (!module.load("Tonquill.vdf")) return 1;
    RecordingHost& host = RecordingHost::instance();
    const FilterFunctions& ff = host.functions;

    // A refused registration: 1, neither integer written, nothing withdrawn
    // at unload. The host then lets the module go and loads it afresh.
    {
        // The host rejects addFilter; the integers start at values the module would not write, so
        // any write shows. Counters reset and the module is reloaded afterwards so registration
        // starts fresh.
        host.refuse = true;
        int version = -17, compatible = -23;
        const int refused = module.init(&host.module, &ff, version, compatible);
        check(refused == 1, "a refused registration returned %d", refused);
        check(version == -17 && compatible == -23, "a refused registration wrote %d and %d", version, compatible);
        // A filter never added must not be removed at unload.
        module.deinit(&host.module, &ff);
        check(host.removed.empty(), "deinit after a refused registration called removeFilter");
        FreeLibrary(module.handle);
        host.refuse = false;
        host.addCalls = 0;
        if (!module.load("Tonquill.vdf")) return 1;
    }

    // Registration.
    int version = -1, compatible = -1;
    const int result = module.init(&host.module, &ff, version, compatible);
    check(result == 0, "VirtualdubFilterModuleInit2 returned %d", result);
    check(version == 8 && compatible == 4, "versions %d and %d, expected 8 and 4", version, compatible);
    check(host.addCalls == 1, "addFilter called %d times", host.addCalls);
    check(host.addedModule == &host.module, "addFilter did not get the host's FilterModule");
    check(host.addedSize == 88, "addFilter got the size %d, expected 88", host.addedSize);
    // Everything below needs exactly one registered definition.
    if (result != 0 || host.addCalls != 1) return 1;
    checkDefinition(host.received, module);
    // A faulty definition makes the callback calls below meaningless, so the test stops here.
    if (failures) return 1;
    FilterDefinition& fd = host.registered;

    // Two instances, initialised without the host clearing their records.
    Instance a(fd), b(fd), c(fd);
    // initProc must set the three defaults and leave the four tables and the guard bytes at 0xCD.
    for (Instance* instance : {&a, &b, &c}) {
        check(fd.initProc(&instance->fa, &ff) == 0, "initProc did not return 0");
        const InstanceData& r = instance->record();
        check(r.boost == 0 && r.colourWeighting == 150 && r.focus == 150, "initProc set %d, %d, %d",
              r.boost, r.colourWeighting, r.focus);
        bool untouched = instance->guardIntact();
        // The four 256-entry int32 tables are read as one run of 4096 bytes starting at lumaFrame.
        const auto* tables = reinterpret_cast<const uint8_t*>(r.lumaFrame);
        for (size_t i = 0; i < 4 * 256 * sizeof(int32_t); ++i) untouched = untouched && tables[i] == 0xCD;
        check(untouched, "initProc touched more than the three settings");
    }
    // The line is fetched a second time only to print it on failure.
    check(scriptLine(fd, a, ff) == "Config(0, 150, 150)", "a fresh instance writes \"%s\"", scriptLine(fd, a, ff).c_str());

    // Config(300, 0, 75) replayed into one instance only.
    replayConfig(fd, a, 300, 0, 75);
    check(a.record().boost == 300 && a.record().colourWeighting == 0 && a.record().focus == 75,
          "Config(300, 0, 75) set %d, %d, %d", a.record().boost, a.record().colourWeighting, a.record().focus);
    check(scriptLine(fd, a, ff) == "Config(300, 0, 75)", "after the replay: \"%s\"", scriptLine(fd, a, ff).c_str());
    check(scriptLine(fd, b, ff) == "Config(0, 150, 150)", "the other instance: \"%s\"", scriptLine(fd, b, ff).c_str());

    // Short buffers, with a 21-character and the longest (45-character) line.
    replayConfig(fd, c, 300, 300, 300);
    // Length 21 must drop the last character for the terminator, 22 fits the line whole, 0 writes
    // nothing, 46 is longer than the line.
    checkShortBuffers(fd, c, ff, "Config(300, 300, 300)", {0, 1, 10, 21, 22, 46});
    // Values at the int32 extremes are stored unclamped and give the longest line, 35 characters.
    replayConfig(fd, c, INT_MIN, -1, INT_MAX);
    check(c.record().boost == INT_MIN && c.record().colourWeighting == -1 && c.record().focus == INT_MAX,
          "values outside 0..300 did not reach the record unchanged");
    // Length 35 must drop the closing parenthesis, 36 fits the whole line.
    checkShortBuffers(fd, c, ff, "Config(-2147483648, -1, 2147483647)", {0, 1, 10, 21, 22, 35, 36, 46});

    // stringProc leaves the host's buffer as it was.
    char summary[128];
    // Pre-filled with 0x77; stringProc must leave every byte as it was.
    std::memset(summary, 0x77, sizeof summary);
    fd.stringProc(&a.fa, &ff, summary);
    bool unchanged = true;
    for (char ch : summary) unchanged = unchanged && ch == 0x77;
    check(unchanged, "stringProc wrote into the buffer");

    // A run of frames through both instances; settings stay as they were.
    runFrames(fd, a, b, ff);
    check(scriptLine(fd, a, ff) == "Config(300, 0, 75)" && scriptLine(fd, b, ff) == "Config(0, 150, 150)",
          "a run changed the settings");
    // After every callback so far, all three guards must still read 0xCD.
    for (Instance* instance : {&a, &b, &c}) check(instance->guardIntact(), "a callback wrote past inst_data_size");

    checkHistogramCalls(fd, b, ff);
    // Runs on `a`, whose settings are still 300, 0, 75.
    checkMisalignedEntry(fd, a, ff);

    // Unload.
    module.deinit(&host.module, &ff);
    // Exactly one removeFilter call, and with the address of the host's registered definition.
    check(host.removed.size() == 1 && host.removed[0] == &host.registered,
          "removeFilter got %u calls, first with %p; expected one with the handle %p",
          static_cast<unsigned>(host.removed.size()),
          host.removed.empty() ? nullptr : static_cast<void*>(host.removed[0]),
          static_cast<void*>(&host.registered));
    check(host.otherCalls == 0, "the module called FilterFunctions operations it has no use for");
    FreeLibrary(module.handle);

    if (failures) {
        std::printf("%d failures\n", failures);
        return 1;
    }
    std::printf("Tonquill.vdf registered, ran two instances and unloaded as the host expects\n");
    return 0;
}
