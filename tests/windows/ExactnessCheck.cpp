// Runs the shared exactness cases through Tonquill.vdf under Wine, each on a
// fresh thread, and compares every output frame byte for byte with the
// native build's reference files. Every case runs under two hosts, one
// loaded after the other: the real host of this program's bitness (the
// 32-bit host, whose bitmaps count the histograms, or the host's x64 build,
// whose bitmaps' Histogram counts nothing and returns true), and the other
// loader, whose bitmaps have no operations; where the bitmaps cannot count,
// the module counts itself. Both must give the reference frames.
// Writes its own frames beside them for inspection, one folder per host.
// Usage: exactness_check [GoogleTest options] <reference folder> <output folder>
#include <gtest/gtest.h>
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
        ADD_FAILURE() << host << ", " << exactnessCaseName(c) << ": " << module.size()
                      << " bytes from the module, " << native.size() << " in the reference";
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
    ADD_FAILURE() << host << ", " << exactnessCaseName(c) << ": " << count << " bytes differ; first in frame "
                  << first / frameBytes << ", memory row " << inFrame / c.pitch << ", column "
                  << inFrame % c.pitch / 4 << ", byte " << inFrame % 4 << ": native " << unsigned(native[first])
                  << ", module " << unsigned(module[first]);
}

// The folders given on the command line: the native build's frames, and
// where this program writes its own.
std::string references, outputs;

// Runs every case under a host of the given identity, one host at a time:
// each loads the module afresh and lets it go.
void runCases(const char* name, const HostIdentity& identity) {
    ASSERT_FALSE(references.empty()) << "usage: exactness_check <reference folder> <output folder>";
    StandInHost host(identity);
    std::string error;
    ASSERT_TRUE(host.loadModule(error)) << name << ": " << error;
    const std::string folder = outputs + "/" + name;
    CreateDirectoryA(outputs.c_str(), nullptr);
    CreateDirectoryA(folder.c_str(), nullptr);
    for (const ExactnessCase& c : exactnessCases()) {
        const std::string caseName = exactnessCaseName(c);
        std::vector<uint8_t> output, reference;
        error.clear();
        onFreshThread([&] { error = runExactnessCase(host, c, output); });
        if (error.empty() && !writeFile(folder + "/" + caseName + ".bin", output))
            error = "cannot write " + folder + "/" + caseName + ".bin";
        if (error.empty() && !readFile(references + "/" + caseName + ".bin", reference))
            error = "no reference frames at " + references + "/" + caseName + ".bin";
        if (!error.empty())
            ADD_FAILURE() << name << ", " << caseName << ": " << error;
        else if (output != reference)
            reportDifference(name, c, reference, output);
    }
}

// Every case's frames byte-identical to the native build's, under the real
// host (whose bitmaps count the histograms) ...
TEST(ModuleFramesUnderWine, MatchTheNativeBuildUnderTheRealHost) { runCases("real-host", realHostIdentity()); }

// ... and under the host whose bitmaps have no operations, so that the
// module counts the histograms itself.
TEST(ModuleFramesUnderWine, MatchTheNativeBuildUnderTheHostWithoutBitmapOperations) {
    runCases("without-bitmap-operations", hostWithoutBitmapOperations());
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no folders; running them does.
    if (argc == 3) {
        references = windowsPath(argv[1]);
        outputs = windowsPath(argv[2]);
    }
    return RUN_ALL_TESTS();
}
