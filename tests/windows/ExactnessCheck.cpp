// Runs the shared exactness cases through Tonquill.vdf under Wine, each on a
// fresh thread, and compares every output frame byte for byte with the
// native build's reference files. Every case runs under two hosts, one
// loaded after the other: the real host, whose bitmaps count the
// histograms, and the other loader, whose bitmaps have no operations, so
// that the module counts them itself; both must give the reference frames.
// Writes its own frames beside them for inspection, one folder per host.
// Usage: exactness_check <reference folder> <output folder>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hostkit/ExactnessCases.h"
#include "hostkit/StandInHost.h"
#include "tests/support/FreshThread.h"

namespace {

// Unix paths as Wine's drive Z: sees them.
std::string windowsPath(const std::string& path) {
    return !path.empty() && path[0] == '/' ? "Z:" + path : path;
}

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

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

// Says where the first difference lies: frame, row, column and byte of the pixel.
void reportDifference(const char* host, const ExactnessCase& c, const std::vector<uint8_t>& native,
                      const std::vector<uint8_t>& module) {
    if (native.size() != module.size()) {
        std::printf("FAIL: %s, %s: %u bytes from the module, %u in the reference\n", host,
                    exactnessCaseName(c).c_str(), static_cast<unsigned>(module.size()),
                    static_cast<unsigned>(native.size()));
        return;
    }
    size_t first = native.size(), count = 0;
    for (size_t i = 0; i < native.size(); ++i)
        if (native[i] != module[i]) {
            if (first == native.size()) first = i;
            ++count;
        }
    const size_t frameBytes = static_cast<size_t>(c.pitch) * static_cast<size_t>(c.h);
    const size_t inFrame = first % frameBytes;
    std::printf("FAIL: %s, %s: %u bytes differ; first in frame %u, memory row %u, column %u, byte %u: "
                "native %u, module %u\n",
                host, exactnessCaseName(c).c_str(), static_cast<unsigned>(count),
                static_cast<unsigned>(first / frameBytes), static_cast<unsigned>(inFrame / c.pitch),
                static_cast<unsigned>(inFrame % c.pitch / 4), static_cast<unsigned>(inFrame % 4),
                native[first], module[first]);
}

// Runs every case under a host of the given identity; returns the number of
// cases that failed or differ.
int runCases(const char* name, const HostIdentity& identity, const std::string& references,
             const std::string& outputs) {
    StandInHost host(identity);
    std::string error;
    if (!host.loadModule(error)) {
        std::printf("FAIL: %s: %s\n", name, error.c_str());
        return 1;
    }
    const std::string folder = outputs + "/" + name;
    CreateDirectoryA(folder.c_str(), nullptr);
    int failures = 0;
    for (const ExactnessCase& c : exactnessCases()) {
        const std::string caseName = exactnessCaseName(c);
        std::vector<uint8_t> output, reference;
        error.clear();
        auto body = [&] { error = runExactnessCase(host, c, output); };
        if (!runOnFreshThread(body)) error = "cannot start a thread";
        if (error.empty() && !writeFile(folder + "/" + caseName + ".bin", output))
            error = "cannot write " + folder + "/" + caseName + ".bin";
        if (error.empty() && !readFile(references + "/" + caseName + ".bin", reference))
            error = "no reference frames at " + references + "/" + caseName + ".bin";
        if (!error.empty()) {
            std::printf("FAIL: %s, %s: %s\n", name, caseName.c_str(), error.c_str());
            ++failures;
        } else if (output != reference) {
            reportDifference(name, c, reference, output);
            ++failures;
        }
    }
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <reference folder> <output folder>\n", argv[0]);
        return 2;
    }
    const std::string references = windowsPath(argv[1]);
    const std::string outputs = windowsPath(argv[2]);
    CreateDirectoryA(outputs.c_str(), nullptr);

    const struct {
        const char* name;  // also the folder of its frames
        HostIdentity identity;
    } hosts[] = {
        {"real-host", realHostIdentity()},
        {"without-bitmap-operations", hostWithoutBitmapOperations()},
    };
    const unsigned cases = static_cast<unsigned>(exactnessCases().size());
    int failures = 0;
    for (const auto& h : hosts) {
        // One host at a time: each loads the module afresh and lets it go.
        const int differing = runCases(h.name, h.identity, references, outputs);
        if (differing) std::printf("%s: %d of %u cases differ from the native build\n", h.name, differing, cases);
        failures += differing;
    }
    if (failures) return 1;
    std::printf("all %u cases (%d frames each) byte-identical to the native build, under the real host "
                "and under the host without bitmap operations\n",
                cases, exactnessFramesPerCase);
    return 0;
}
