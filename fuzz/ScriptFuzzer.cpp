// Fuzz target for the script line, through the stand-in host: the script
// function "Config" (found in the registered definition's script object, as
// the host's interpreter finds it) with any argument values and count, then
// the definition's line writer with any buffer length. The buffer is a heap
// block of exactly the given length, so AddressSanitizer sees any write past
// it.
//
// Input: a leftover byte for the record, three arguments (type, value), the
// argument count, the buffer length (cut to at most 100, any value below).
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "host/InstanceData.h"
#include "hostkit/StandInHost.h"

namespace {

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "script fuzz check failed: %s\n", what);
    std::abort();
}

// The module stays loaded for the whole run; each input has an instance of
// its own.
StandInHost& loadedHost() {
    static StandInHost host;
    static const bool loaded = [] {
        std::string error;
        const bool ok = host.loadModule(error);
        if (!ok) std::fprintf(stderr, "script fuzz: %s\n", error.c_str());
        return ok;
    }();
    require(loaded, "the stand-in host loads the module");
    return host;
}

ScriptFunction configFunction(const StandInHost& host) {
    const CScriptObject* object = host.definition().script_obj;
    const ScriptFunctionDef* def = object ? object->func_list : nullptr;
    while (def && def->name && std::strcmp(def->name, "Config") != 0) ++def;
    require(def && def->name && def->func_ptr, "the definition has the script function Config");
    return def->func_ptr;
}

std::vector<uint8_t> recordBytes(FilterInstance& instance, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(instance.recordBytes());
    return std::vector<uint8_t>(bytes, bytes + size);
}

// The line as it must read, built without the writer's formatted print.
std::string expectedLine(int32_t boost, int32_t colourWeighting, int32_t focus) {
    return "Config(" + std::to_string(boost) + ", " + std::to_string(colourWeighting) + ", " +
           std::to_string(focus) + ")";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    StandInHost& host = loadedHost();
    FilterInstance instance(host, in.byte());
    std::string error;
    require(instance.create(error), "the instance is created");
    require(instance.record() != nullptr, "the record is an InstanceData");
    const size_t recordSize = static_cast<size_t>(host.definition().inst_data_size);
    const std::vector<uint8_t> before = recordBytes(instance, recordSize);

    // The interpreter hands over exactly the three declared arguments.
    std::unique_ptr<CScriptValue[]> argv(new CScriptValue[3]);
    for (int i = 0; i < 3; ++i) {
        argv[i] = CScriptValue{};
        argv[i].type = in.edgyInteger();
        argv[i].u.i = in.edgyInteger();
    }
    const int argc = in.edgyInteger();
    configFunction(host)(nullptr, &instance.activation(), argv.get(), argc);

    const InstanceData& record = *instance.record();
    require(record.boost == argv[0].u.i && record.colourWeighting == argv[1].u.i && record.focus == argv[2].u.i,
            "Config stores its three integers as they are");
    // Apart from the three settings, the record is byte for byte as it was.
    std::vector<uint8_t> restBefore = before, restAfter = recordBytes(instance, recordSize);
    for (size_t field : {offsetof(InstanceData, boost), offsetof(InstanceData, colourWeighting),
                         offsetof(InstanceData, focus)}) {
        std::memset(restBefore.data() + field, 0, sizeof(int32_t));
        std::memset(restAfter.data() + field, 0, sizeof(int32_t));
    }
    require(restAfter == restBefore, "Config touches nothing but the settings");

    int32_t length = in.edgyInteger();
    if (length > 100) length %= 101;
    const size_t bytes = length > 0 ? static_cast<size_t>(length) : 0;
    std::unique_ptr<char[]> buffer(new char[bytes]);
    std::memset(buffer.get(), '#', bytes);
    const std::vector<uint8_t> configured = recordBytes(instance, recordSize);
    const FilterDefinition& fd = host.definition();
    require(fd.fssProc(&instance.activation(), &host.functions(), buffer.get(), length),
            "the writer reports success");
    require(recordBytes(instance, recordSize) == configured, "the writer leaves the record alone");

    const std::string line = expectedLine(argv[0].u.i, argv[1].u.i, argv[2].u.i);
    if (bytes == 0) return 0;
    // A short buffer holds the start of the line and its terminator.
    const size_t kept = std::min(line.size(), bytes - 1);
    require(line.compare(0, kept, buffer.get(), kept) == 0, "the buffer holds the start of the line");
    require(buffer[kept] == '\0', "the line in the buffer is terminated");
    return 0;
}
