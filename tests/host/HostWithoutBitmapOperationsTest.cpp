// A host that hands over bitmaps without operations, known by its version
// text: the module counts the histograms itself, with the host's own
// definition, so its frames are the real host's frames byte for byte; and
// every other host's bitmaps still count them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/FrameAnalysis.h"
#include "engine/HostHistogram.h"
#include "host/HostProfile.h"
#include "host/InstanceData.h"
#include "hostkit/StandInHost.h"
#include "hostkit/SyntheticFrames.h"
#include "tests/support/TestSupport.h"

namespace {

// The host's frame, counting the calls of its Histogram.
class CountingBitmap : public HostBitmap {
public:
    using HostBitmap::HostBitmap;
    bool Histogram(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t* table, int type) const override {
        ++calls;
        return HostBitmap::Histogram(x, y, dx, dy, table, type);
    }
    mutable int calls = 0;
};

struct Settings {
    int32_t boost, colourWeighting, focus;
};

using Fill = void (*)(uint8_t*, int32_t, int32_t, ptrdiff_t, uint32_t);

struct Clip {
    int32_t w, h, pitch;
    std::vector<Fill> fills;  // one frame each, in this order
};

struct Outcome {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<std::vector<int32_t>> toneTables;
    int histogramCalls = 0;
    int versionInfoCalls = 0;
    bool bitmapsCount = false;  // the module's decision while loaded
};

// The histograms that the record keeps after a frame (luma of the frame and
// of the centre, gray of the centre; gray of the frame has become the tone
// table) are the host's definition counted plainly, one request at a time,
// however the host or the module counted them.
void expectRecordHoldsThePlainCounts(const InstanceData& record, const uint8_t* frame, const Clip& clip) {
    const CentreRect c = centreRectangle(clip.w, clip.h);
    const struct {
        const int32_t* kept;
        int32_t x, y, dx, dy;
        int type;
    } requests[] = {{record.lumaFrame, 0, 0, clip.w, clip.h, histogramLuma},
                    {record.lumaCentre, c.x, c.y, c.dx, c.dy, histogramLuma},
                    {record.grayCentre, c.x, c.y, c.dx, c.dy, histogramGray}};
    for (const auto& r : requests) {
        int32_t plain[256] = {};
        countHostHistogram(frame, clip.w, clip.h, clip.pitch, r.x, r.y, r.dx, r.dy, plain, r.type);
        EXPECT_TRUE(std::equal(plain, plain + 256, r.kept)) << "type " << r.type << " at " << r.x << ", " << r.y;
    }
}

// The clip through one instance of a host with `identity`, every frame on
// one fresh thread, so that every host starts from the noise source's first
// draw. The last frame is corrected in place.
Outcome runClip(const HostIdentity& identity, const Settings& settings, const Clip& clip) {
    Outcome outcome;
    onFreshThread([&] {
        StandInHost host(identity, [&](const HostCall& call) {
            if (call.operation == HostCall::Operation::getHostVersionInfo) ++outcome.versionInfoCalls;
            return true;
        });
        std::string error;
        FilterInstance instance(host);
        ASSERT_TRUE(host.loadModule(error) && instance.create(error) &&
                    instance.replayConfig(settings.boost, settings.colourWeighting, settings.focus, error) &&
                    instance.start(error))
            << error;
        outcome.bitmapsCount = hostBitmapsCountHistograms();
        for (size_t i = 0; i < clip.fills.size(); ++i) {
            std::vector<uint8_t> in(size_t(clip.pitch) * size_t(clip.h));
            clip.fills[i](in.data(), clip.w, clip.h, clip.pitch, static_cast<uint32_t>(17 + i));
            const bool inPlace = i + 1 == clip.fills.size();
            std::vector<uint8_t> out = inPlace ? in : std::vector<uint8_t>(in.size(), 0x44);
            if (inPlace) {
                CountingBitmap frame(out.data(), clip.w, clip.h, clip.pitch);
                EXPECT_EQ(instance.run(frame, frame), 0);
                outcome.histogramCalls += frame.calls;
            } else {
                CountingBitmap src(in.data(), clip.w, clip.h, clip.pitch), dst(out.data(), clip.w, clip.h, clip.pitch);
                EXPECT_EQ(instance.run(src, dst), 0);
                outcome.histogramCalls += src.calls + dst.calls;
            }
            expectRecordHoldsThePlainCounts(*instance.record(), in.data(), clip);
            outcome.frames.push_back(out);
            outcome.toneTables.emplace_back(instance.toneTable(), instance.toneTable() + 256);
        }
        EXPECT_TRUE(instance.end(error)) << error;
    });
    return outcome;
}

const Settings settingsToTry[] = {{0, 150, 150}, {300, 0, 300}, {300, 300, 0}, {150, 75, 225}, {250, 100, 200}};

std::vector<Clip> clipsToTry() {
    return {
        {48, 36, 48 * 4, {fillNaturalFrame, fillDarkFrame, fillBrightFrame, fillRandomFrame, fillNaturalFrame}},
        {37, 23, 37 * 4 + 12, {fillBrightFrame, fillNaturalFrame, fillDarkFrame}},
        {5, 3, 5 * 4 + 4, {fillRandomFrame, fillDarkFrame}},
    };
}

void expectSameFrames(const Outcome& a, const Outcome& b) {
    ASSERT_EQ(a.frames.size(), b.frames.size());
    for (size_t i = 0; i < a.frames.size(); ++i) {
        EXPECT_TRUE(a.frames[i] == b.frames[i]) << "frame " << i;
        EXPECT_TRUE(a.toneTables[i] == b.toneTables[i]) << "frame " << i;
    }
}

}  // namespace

TEST(HostWithoutBitmapOperations, FramesEqualTheRealHostsByteForByte) {
    for (const Settings& settings : settingsToTry)
        for (const Clip& clip : clipsToTry()) {
            SCOPED_TRACE("Config(" + std::to_string(settings.boost) + ", " + std::to_string(settings.colourWeighting) +
                         ", " + std::to_string(settings.focus) + ") " + std::to_string(clip.w) + "x" +
                         std::to_string(clip.h));
            const Outcome real = runClip(realHostIdentity(), settings, clip);
            // Any call of the foreign host's bitmap operations ends the program.
            const Outcome foreign = runClip(hostWithoutBitmapOperations(), settings, clip);
            EXPECT_TRUE(real.bitmapsCount);
            EXPECT_FALSE(foreign.bitmapsCount);
            EXPECT_EQ(real.histogramCalls, 4 * static_cast<int>(clip.fills.size()));
            EXPECT_EQ(foreign.histogramCalls, 0);
            EXPECT_EQ(foreign.versionInfoCalls, 1);
            expectSameFrames(real, foreign);
            if (HasFatalFailure()) return;
        }
}

// An interface version below 7 has no entry 9: the module must not read it,
// whatever the version text would say. Such a host's bitmaps count.
TEST(HostWithoutBitmapOperations, AHostBeforeVersionSevenIsNeverAskedItsVersion) {
    const Clip clip = clipsToTry()[1];
    for (const int version : {6, 4, 0}) {
        SCOPED_TRACE("version " + std::to_string(version));
        const Outcome old = runClip(HostIdentity{version, "Avisynth+ VirtualDub interface", true}, {300, 0, 300}, clip);
        EXPECT_EQ(old.versionInfoCalls, 0);
        EXPECT_TRUE(old.bitmapsCount);
        EXPECT_EQ(old.histogramCalls, 4 * static_cast<int>(clip.fills.size()));
        expectSameFrames(old, runClip(realHostIdentity(), {300, 0, 300}, clip));
    }
}

// A text that names another program, at any version from 7 on: the bitmaps count.
TEST(HostWithoutBitmapOperations, AnotherProgramsBitmapsCount) {
    const Clip clip = clipsToTry()[2];
    for (const char* text : {"Quillwork Video Editor 2.4", "AviSynth", "avisynth 2.6", "Avisyn", ""}) {
        for (const int version : {7, 20}) {
            SCOPED_TRACE(std::string("\"") + text + "\" version " + std::to_string(version));
            const Outcome other = runClip(HostIdentity{version, text, true}, {150, 150, 150}, clip);
            EXPECT_EQ(other.versionInfoCalls, 1);
            EXPECT_TRUE(other.bitmapsCount);
            EXPECT_EQ(other.histogramCalls, 4 * static_cast<int>(clip.fills.size()));
        }
    }
}

// ---------------------------------------------------------------------------
// The decision from the version and the host's function table.

namespace {

// What the hand-made getHostVersionInfo writes: `text` with its terminator,
// or, for `unterminated`, "Avisynth" and then 'x' up to the whole length.
struct VersionInfo {
    static inline const char* text = "";
    static inline bool unterminated = false;
    static inline bool writes = true;
    static inline int calls = 0;
    static inline int lengthGiven = 0;

    static int32_t TQ_CDECL write(char* buffer, int length) {
        ++calls;
        lengthGiven = length;
        if (!writes) return 20;
        if (unterminated) {
            const char prefix[] = "Avisynth";
            for (int i = 0; i < length; ++i) buffer[i] = i < 8 ? prefix[i] : 'x';
        } else {
            const size_t n = std::strlen(text);
            // A text that does not fit is cut and terminated within the buffer.
            const size_t kept = n < static_cast<size_t>(length) ? n : static_cast<size_t>(length) - 1;
            std::memcpy(buffer, text, kept);
            buffer[kept] = '\0';
        }
        return 20;
    }
    static void reset(const char* t) {
        text = t;
        unterminated = false;
        writes = true;
        calls = 0;
        lengthGiven = 0;
    }
};

FilterFunctions tableWithVersionInfo() {
    FilterFunctions ff{};
    ff.getHostVersionInfo = VersionInfo::write;
    return ff;
}

}  // namespace

TEST(HostWithoutBitmapOperations, TheDecisionReadsTheVersionText) {
    const std::string filling(200, 'x');
    const std::string avisynthFillingTheBuffer = "Avisynth" + std::string(127 - 8, 'x');  // 127 characters and the terminator
    const struct {
        int version;
        const char* text;
        bool hasOperations;
    } cases[] = {
        {20, "Avisynth+ VirtualDub interface", false},
        {7, "Avisynth+ VirtualDub interface", false},
        {7, "Avisynth", false},
        {100, "Avisynth 2.5", false},
        {7, avisynthFillingTheBuffer.c_str(), false},
        {20, "AviSynth+ VirtualDub interface", true},
        {20, "avisynth", true},
        {20, "AVISYNTH", true},
        {20, "Avisyn", true},
        {20, " Avisynth", true},
        {20, "", true},
        {20, "Quillwork Video Editor 2.4", true},
        {20, filling.c_str(), true},
    };
    for (const auto& c : cases) {
        VersionInfo::reset(c.text);
        const FilterFunctions ff = tableWithVersionInfo();
        EXPECT_EQ(hostHasBitmapOperations(c.version, &ff), c.hasOperations)
            << "\"" << c.text << "\" version " << c.version;
        EXPECT_EQ(VersionInfo::calls, 1);
        EXPECT_GE(VersionInfo::lengthGiven, 9);  // room for "Avisynth" and its terminator
    }

    // "Avisynth" and then no terminator within the whole length: no such host.
    VersionInfo::reset("");
    VersionInfo::unterminated = true;
    FilterFunctions ff = tableWithVersionInfo();
    EXPECT_TRUE(hostHasBitmapOperations(20, &ff));
    EXPECT_EQ(VersionInfo::calls, 1);

    // A host that writes nothing names no such host.
    VersionInfo::reset("");
    VersionInfo::writes = false;
    EXPECT_TRUE(hostHasBitmapOperations(20, &ff));
    EXPECT_EQ(VersionInfo::calls, 1);

    // A null entry 9 at version 7 or later is not called.
    ff.getHostVersionInfo = nullptr;
    for (const int version : {7, 8, 20}) EXPECT_TRUE(hostHasBitmapOperations(version, &ff)) << version;
}

// Before version 7 the table ends after its fifth entry: entry 9 is neither
// called nor read. The table here is exactly five entries long, so that a
// read beyond it is out of bounds.
TEST(HostWithoutBitmapOperations, TheDecisionBeforeVersionSevenReadsNoFurtherEntry) {
    const FilterFunctions full = tableWithVersionInfo();
    for (const int version : {6, 5, 1, 0, -1, INT32_MIN}) {
        VersionInfo::reset("Avisynth+ VirtualDub interface");
        EXPECT_TRUE(hostHasBitmapOperations(version, &full)) << version;
        EXPECT_EQ(VersionInfo::calls, 0) << version;

        constexpr size_t fiveEntries = offsetof(FilterFunctions, ExceptOutOfMemory);
        static_assert(fiveEntries == 5 * sizeof(void*), "five entries before ExceptOutOfMemory");
        std::vector<unsigned char> shortTable(fiveEntries);
        std::memcpy(shortTable.data(), &full, fiveEntries);
        EXPECT_TRUE(hostHasBitmapOperations(version, reinterpret_cast<const FilterFunctions*>(shortTable.data())))
            << version;
        EXPECT_EQ(VersionInfo::calls, 0) << version;
    }
}

// Each registration decides afresh: a module loaded by one host, unloaded
// and loaded by another in the same process follows the host it has now.
TEST(HostWithoutBitmapOperations, EveryRegistrationDecidesAfresh) {
    const Clip clip = clipsToTry()[2];
    const HostIdentity sequence[] = {
        hostWithoutBitmapOperations(),
        realHostIdentity(),
        hostWithoutBitmapOperations(),
        HostIdentity{6, "Avisynth+ VirtualDub interface", true},  // entry 9 not read: the bitmaps count
        hostWithoutBitmapOperations(),
        HostIdentity{20, "Quillwork Video Editor 2.4", true},
        realHostIdentity(),
    };
    const Outcome realHost = runClip(realHostIdentity(), {300, 300, 0}, clip);
    for (size_t i = 0; i < sizeof sequence / sizeof sequence[0]; ++i) {
        const HostIdentity& identity = sequence[i];
        SCOPED_TRACE("load " + std::to_string(i) + ": " + identity.versionText + " version " +
                     std::to_string(identity.interfaceVersion));
        const Outcome outcome = runClip(identity, {300, 300, 0}, clip);
        EXPECT_EQ(outcome.bitmapsCount, identity.bitmapOperations);
        EXPECT_EQ(outcome.histogramCalls, identity.bitmapOperations ? 4 * static_cast<int>(clip.fills.size()) : 0);
        expectSameFrames(outcome, realHost);
    }
}
