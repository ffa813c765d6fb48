// Fuzz target for the script line: the script function "Config" with any
// argument values, then the line writer with any buffer length. The buffer is
// a heap block of exactly the given length, so AddressSanitizer sees any
// write past it.
//
// Input: a leftover byte for the record, three arguments (type, value), the
// argument count, the buffer length (cut to at most 100, any value below).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/FuzzInput.h"
#include "host/InstanceData.h"
#include "host/ScriptConfig.h"

namespace {

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "script fuzz check failed: %s\n", what);
    std::abort();
}

// The line as it must read, built without the writer's formatted print.
std::string expectedLine(int32_t boost, int32_t colourWeighting, int32_t focus) {
    return "Config(" + std::to_string(boost) + ", " + std::to_string(colourWeighting) + ", " +
           std::to_string(focus) + ")";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    std::unique_ptr<InstanceData> mfd(new InstanceData);
    std::memset(mfd.get(), in.byte(), sizeof(InstanceData));
    const InstanceData before = *mfd;
    FilterActivation fa{};
    fa.filter_data = mfd.get();

    // The interpreter hands over exactly the three declared arguments.
    std::unique_ptr<CScriptValue[]> argv(new CScriptValue[3]);
    for (int i = 0; i < 3; ++i) {
        argv[i] = CScriptValue{};
        argv[i].type = in.edgyInteger();
        argv[i].u.i = in.edgyInteger();
    }
    const int argc = in.edgyInteger();
    configScriptFunction(nullptr, &fa, argv.get(), argc);

    require(mfd->boost == argv[0].u.i && mfd->colourWeighting == argv[1].u.i && mfd->focus == argv[2].u.i,
            "Config stores its three integers as they are");
    InstanceData rest = *mfd;
    rest.boost = before.boost;
    rest.colourWeighting = before.colourWeighting;
    rest.focus = before.focus;
    require(std::memcmp(&rest, &before, sizeof rest) == 0, "Config touches nothing but the settings");

    int32_t length = in.edgyInteger();
    if (length > 100) length %= 101;
    const size_t bytes = length > 0 ? static_cast<size_t>(length) : 0;
    std::unique_ptr<char[]> buffer(new char[bytes]);
    std::memset(buffer.get(), '#', bytes);
    require(scriptLineProc(&fa, nullptr, buffer.get(), length), "the writer reports success");

    const std::string line = expectedLine(argv[0].u.i, argv[1].u.i, argv[2].u.i);
    if (bytes == 0) return 0;
    // A short buffer holds the start of the line and its terminator.
    const size_t kept = std::min(line.size(), bytes - 1);
    require(line.compare(0, kept, buffer.get(), kept) == 0, "the buffer holds the start of the line");
    require(buffer[kept] == '\0', "the line in the buffer is terminated");
    return 0;
}
