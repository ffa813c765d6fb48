#include "hostkit/ExactnessCases.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hostkit/SyntheticFrames.h"

namespace {

// Bytes left in row padding and in the destination before the module writes:
// the outputs then show any write outside the pixels.
constexpr uint8_t sourcePadding = 0x5A;
constexpr uint8_t destinationFill = 0xAB;

}  // namespace

std::vector<ExactnessCase> exactnessCases() {
    struct Size { int32_t w, h, pitch; };
    // 33x17 has four bytes of padding after each row; 160x90 is the one
    // frame large enough for the centre rectangle to matter much.
    const Size sizes[] = {{64, 48, 256}, {33, 17, 33 * 4 + 4}, {1, 10, 4}, {2, 2, 8}, {160, 90, 640}};
    struct Settings { int32_t boost, colourWeighting, focus; };
    const Settings settings[] = {
        {0, 150, 150},    // the defaults
        {300, 0, 150},    // full boost, luma only
        {300, 300, 150},  // full boost, gray only
        {300, 150, 0},    // whole frame only
        {300, 150, 300},  // centre only
        {137, 71, 229},   // in between, nothing round
        {-20, 450, 301},  // outside 0..300, as only a script line can set them
    };
    const FrameContent contents[] = {FrameContent::natural, FrameContent::random, FrameContent::dark,
                                     FrameContent::bright,  FrameContent::steps,  FrameContent::black};
    std::vector<ExactnessCase> cases;
    uint32_t seed = 1;
    for (FrameContent content : contents)
        for (const Size& size : sizes)
            for (const Settings& s : settings)
                cases.push_back({content, size.w, size.h, size.pitch, s.boost, s.colourWeighting,
                                 s.focus, seed++ * 2654435761u});
    return cases;
}

std::string exactnessCaseName(const ExactnessCase& c) {
    char name[96];
    std::snprintf(name, sizeof name, "%s_%dx%d_b%d_c%d_f%d", contentName(c.content),
                  static_cast<int>(c.w), static_cast<int>(c.h), static_cast<int>(c.boost),
                  static_cast<int>(c.colourWeighting), static_cast<int>(c.focus));
    return name;
}

std::string runExactnessCase(StandInHost& host, const ExactnessCase& c, std::vector<uint8_t>& output) {
    // The host's record: inst_data_size bytes, not cleared.
    FilterInstance instance(host, 0xCD);
    std::string error;
    if (!instance.create(error) ||
        !instance.replayConfig(c.boost, c.colourWeighting, c.focus, error) || !instance.start(error))
        return error;

    const size_t bytes = static_cast<size_t>(c.pitch) * static_cast<size_t>(c.h);
    output.clear();
    for (int frame = 0; frame < exactnessFramesPerCase; ++frame) {
        std::vector<uint8_t> in(bytes, sourcePadding), out(bytes, destinationFill);
        fillFrame(c.content, in.data(), c.w, c.h, c.pitch, c.seed + static_cast<uint32_t>(frame));
        HostBitmap src(in.data(), c.w, c.h, c.pitch);
        HostBitmap dst(out.data(), c.w, c.h, c.pitch);
        if (instance.run(src, dst) != 0) return "runProc failed";
        output.insert(output.end(), out.begin(), out.end());
    }
    if (!instance.end(error)) return error;
    return {};
}
