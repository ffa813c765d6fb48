// Runs the shared exactness cases through Tonquill.vdf under Wine, each on a
// fresh thread, and compares every output frame byte for byte with the
// native build's reference files. Writes its own frames beside them for
// inspection. Usage: exactness_check <reference folder> <output folder>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hostkit/ExactnessCases.h"
#include "wintests/RecordingHost.h"

namespace {

// Unix paths as Wine's drive Z: sees them.
std::string windowsPath(const std::string& path) {
    // Only paths beginning with '/' get the drive prefix; empty or relative paths pass unchanged.
    return !path.empty() && path[0] == '/' ? "Z:" + path : path;
}

// Reads in 64 KiB chunks until fread returns 0; only a read error, not end of file, makes it
// return false.
bool readFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    bytes.clear();
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

// True only when every byte was written and the close, which may flush, succeeded too.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

// Says where the first difference lies: frame, row, column and byte of the pixel.
void reportDifference(const ExactnessCase& c, const std::vector<uint8_t>& native,
                      const std::vector<uint8_t>& module) {
    // Sizes that differ are reported alone, with no byte comparison.
    if (native.size() != module.size()) {
        std::printf("FAIL: %s: %u bytes from the module, %u in the reference\n",
                    exactnessCaseName(c).c_str(), static_cast<unsigned>(module.size()),
                    static_cast<unsigned>(native.size()));
        return;
    }
    // `first` starts at the size, meaning none found; `count` totals every differing byte.
    size_t first = native.size(), count = 0;
    for (size_t i = 0; i < native.size(); ++i)
        if (native[i] != module[i]) {
            if (first == native.size()) first = i;
            ++count;
        }
    // The first index splits into frame, row by pitch, pixel by 4 and byte within it: with pitch
    // 256 and height 48 a frame is 12288 bytes, so index 12300 is frame 1, row 0, column 3, byte
    // 0.
    const size_t frameBytes = static_cast<size_t>(c.pitch) * static_cast<size_t>(c.h);
    const size_t inFrame = first % frameBytes;
    std::printf("FAIL: %s: %u bytes differ; first in frame %u, row %u, column %u, byte %u: "
                "native %u, module %u\n",
                exactnessCaseName(c).c_str(), static_cast<unsigned>(count),
                static_cast<unsigned>(first / frameBytes), static_cast<unsigned>(inFrame / c.pitch),
                static_cast<unsigned>(inFrame % c.pitch / 4), static_cast<unsigned>(inFrame % 4),
                native[first], module[first]);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <reference folder> <output folder>\n", argv[0]);
        return 2;
    }
    const std::string references = windowsPath(argv[1]);
    const std::string outputs = windowsPath(argv[2]);
    // The result is not checked; a folder that cannot be used shows up when the first output is
    // written.
    CreateDirectoryA(outputs.c_str(), nullptr);

    LoadedModule module;
    if (!module.load("Tonquill.vdf")) return 1;
    RecordingHost& host = RecordingHost::instance();
    int version = 0, compatible = 0;
    if (module.init(&host.module, &host.functions, version, compatible) != 0) {
        std::printf("FAIL: the module refused to register\n");
        return 1;
    }

    const std::vector<ExactnessCase> cases = exactnessCases();
    int failures = 0;
    for (const ExactnessCase& c : cases) {
        const std::string name = exactnessCaseName(c);
        std::vector<uint8_t> output, reference;
        std::string error;
        // Each case runs on its own thread; `error` stays empty on success and otherwise holds the
        // failure text.
        auto body = [&] { error = runExactnessCase(host.registered, host.functions, c, output); };
        if (!runOnFreshThread(body)) error = "cannot start a thread";
        // Output is written before the comparison, so a failing case still leaves its frames for
        // inspection.
        if (error.empty() && !writeFile(outputs + "/" + name + ".bin", output))
            error = "cannot write " + outputs + "/" + name + ".bin";
        if (error.empty() && !readFile(references + "/" + name + ".bin", reference))
            error = "no reference frames at " + references + "/" + name + ".bin";
        if (!error.empty()) {
            std::printf("FAIL: %s: %s\n", name.c_str(), error.c_str());
            ++failures;
        } else if (output != reference) {
            reportDifference(c, reference, output);
            ++failures;
        }
    }
    // The module is withdrawn and unloaded before the verdict is printed.
    module.deinit(&host.module, &host.functions);
    FreeLibrary(module.handle);

    if (failures) {
        std::printf("%d of %u cases differ from the native build\n", failures, static_cast<unsigned>(cases.size()));
        return 1;
    }
    std::printf("all %u cases (%d frames each) byte-identical to the native build\n",
                static_cast<unsigned>(cases.size()), exactnessFramesPerCase);
    return 0;
}
