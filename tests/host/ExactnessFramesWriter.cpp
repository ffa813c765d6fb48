// Writes the native build's output frames for the shared exactness cases,
// one file per case, as the reference that the 32-bit module under Wine must
// match byte for byte. Usage: exactness_frames_writer <output folder>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "hostkit/ExactnessCases.h"
#include "hostkit/StandInHost.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "error: cannot create %s: %s\n", folder.c_str(), ec.message().c_str());
        return 1;
    }
    StandInHost host;
    std::string loadError;
    if (!host.loadModule(loadError)) {
        std::fprintf(stderr, "error: %s\n", loadError.c_str());
        return 1;
    }

    int failures = 0;
    for (const ExactnessCase& c : exactnessCases()) {
        std::vector<uint8_t> output;
        std::string error;
        // A new thread, so that the case starts from the noise source's first draw.
        std::thread([&] { error = runExactnessCase(host, c, output); }).join();
        const std::string path = folder + "/" + exactnessCaseName(c) + ".bin";
        std::FILE* file = error.empty() ? std::fopen(path.c_str(), "wb") : nullptr;
        if (error.empty() && !file) error = "cannot create " + path;
        if (file) {
            if (std::fwrite(output.data(), 1, output.size(), file) != output.size()) error = "cannot write " + path;
            if (std::fclose(file) != 0 && error.empty()) error = "cannot write " + path;
        }
        if (!error.empty()) {
            std::fprintf(stderr, "error: %s: %s\n", exactnessCaseName(c).c_str(), error.c_str());
            ++failures;
        }
    }
    return failures ? 1 : 0;
}
