// Frames whose buffer ends exactly at the last pixel of the last row in
// memory (the image's top row, the host's frames being bottom-up), with row
// padding in between, run through the stand-in host: the host's counting and
// the module read and write only the pixels, never the padding, into a
// separate buffer or in place. Under AddressSanitizer any access past the
// buffer fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/NoiseSource.h"
#include "hostkit/SyntheticFrames.h"
#include "tests/support/TestSupport.h"

namespace {

struct ExactFrame {
    int32_t w, h, pitch;
    size_t size;
    std::unique_ptr<uint8_t[]> bytes;

    ExactFrame(int32_t width, int32_t height, int32_t padding, uint8_t fill)
        : w(width), h(height), pitch(4 * width + padding),
          size(static_cast<size_t>(height - 1) * pitch + 4 * static_cast<size_t>(width)),
          bytes(new uint8_t[size]) {
        std::fill(bytes.get(), bytes.get() + size, fill);
    }
    std::vector<uint8_t> contents() const { return std::vector<uint8_t>(bytes.get(), bytes.get() + size); }
    HostBitmap bitmap() { return HostBitmap(bytes.get(), w, h, pitch); }
};

class ExactFrameBounds : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(loadModuleIntoHost(host)); }

    std::vector<uint8_t> runHost(ExactFrame& source, ExactFrame& destination, uint32_t state) {
        const std::unique_ptr<FilterInstance> instance = filterInstanceWith(host, 300, 100, 200);
        if (!instance) return {};
        HostBitmap src = source.bitmap();
        HostBitmap dst = destination.bitmap();
        NoiseSource::forThisThread().setState(state);
        EXPECT_EQ(&source == &destination ? instance->run(src, src) : instance->run(src, dst), 0);
        return destination.contents();
    }

    StandInHost host;
};

}  // namespace

// Widths around every multiple of 4 and 8 pixels, so that any pass that works
// on several pixels at once meets a ragged end of the row.
TEST_F(ExactFrameBounds, OnlyThePixelsAreReadAndWritten) {
    for (int32_t w = 1; w <= 17; ++w) {
        for (int32_t padding : {0, 4, 7}) {
            ExactFrame source(w, 5, padding, 0x3C);
            fillNaturalFrame(source.bytes.get(), w, 4, source.pitch, static_cast<uint32_t>(w));
            fillDarkFrame(source.bytes.get() + 4 * static_cast<size_t>(source.pitch), w, 1, source.pitch, 3);
            const std::vector<uint8_t> original = source.contents();

            ExactFrame separate(w, 5, padding, 0x3C);
            const std::vector<uint8_t> out = runHost(source, separate, 77u);
            EXPECT_EQ(source.contents(), original) << "width " << w << ", padding " << padding;
            ASSERT_EQ(out.size(), separate.size);
            for (size_t offset = 0; offset < out.size(); ++offset) {
                if (offset % static_cast<size_t>(separate.pitch) >= 4 * static_cast<size_t>(w)) {
                    ASSERT_EQ(out[offset], 0x3C) << "padding written, width " << w << ", offset " << offset;
                }
            }
            EXPECT_EQ(runHost(source, source, 77u), out) << "in place, width " << w << ", padding " << padding;
        }
    }
}
