// The host driver: registration, instance, script replay and runs, against
// the real module's entry points and against fake modules that misbehave.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "cli/FilterHost.h"
#include "engine/LevelEngine.h"
#include "host/InstanceData.h"
#include "hostkit/SyntheticFrames.h"

namespace {

// Fills the entry points with the linked module's own init and deinit functions and leaves the
// third slot null, so every test below drives the real filter through the host.
ModuleEntryPoints realModule() {
    return ModuleEntryPoints{VirtualdubFilterModuleInit2, VirtualdubFilterModuleDeinit, nullptr};
}

// The inner block matters: `host` and `second` are destroyed at its close, and only then can
// `again` load. The second load fails while the first host is alive, and registering the same
// module twice is refused rather than shared.
TEST(FilterHost, RegistersTheModulesFilterAndWithdrawsIt) {
    std::string error;
    {
        FilterHost host;
        ASSERT_TRUE(host.load(realModule(), error)) << error;
        EXPECT_STREQ(host.definition().name, "Tonquill and Contrast (1.0)");
        EXPECT_EQ(host.definition().inst_data_size, static_cast<int>(sizeof(InstanceData)));
        EXPECT_NE(host.definition().module, nullptr);
        // One host at a time: the entry points take no context.
        FilterHost second;
        EXPECT_FALSE(second.load(realModule(), error));
    }
    // Once withdrawn, the module registers again.
    FilterHost again;
    EXPECT_TRUE(again.load(realModule(), error)) << error;
}

// Before any replay, the script line reads back the module's defaults. The replayed values come
// back unchanged, including INT32_MIN and INT32_MAX, so the host passes them through without
// clamping or range checks.
TEST(FilterHost, ReplaysScriptLinesAndReadsThemBack) {
    FilterHost host;
    std::string error;
    ASSERT_TRUE(host.load(realModule(), error) && host.createInstance(error)) << error;
    EXPECT_EQ(host.scriptLine(), "Config(0, 150, 150)");
    ASSERT_TRUE(host.replayConfig(ConfigValues{300, 0, 75}, error)) << error;
    EXPECT_EQ(host.scriptLine(), "Config(300, 0, 75)");
    ASSERT_TRUE(host.replayConfig(ConfigValues{INT32_MIN, -1, INT32_MAX}, error));
    EXPECT_EQ(host.scriptLine(), "Config(-2147483648, -1, 2147483647)");
}

// Each path runs on a new thread of its own, and the direct path takes
// NoiseSource::forThisThread(). The byte-for-byte comparison at the end therefore relies on a
// fresh thread giving both runs the same noise.
TEST(FilterHost, RunsFramesAsTheEngineDoesAndExposesTheToneTable) {
    constexpr int32_t w = 48, h = 36;
    std::vector<uint8_t> in(size_t{w} * h * 4);
    fillNaturalFrame(in.data(), w, h, w * 4, 5u);

    std::vector<uint8_t> viaHost(in.size()), direct(in.size());
    int32_t hostTable[256], directTable[256];
    std::thread([&] {
        FilterHost host;
        std::string error;
        ASSERT_TRUE(host.load(realModule(), error) && host.createInstance(error) &&
                    host.replayConfig(ConfigValues{250, 100, 200}, error) && host.start(error))
            << error;
        // Both bitmaps wrap the test's own buffers with a stride of w * 4, four bytes per pixel,
        // so the host writes straight into viaHost.
        MemoryBitmap src(in.data(), w, h, w * 4), dst(viaHost.data(), w, h, w * 4);
        host.run(src, dst);
        // The table is copied while the instance is still started, before end() is called.
        std::memcpy(hostTable, host.toneTable(), sizeof hostTable);
        EXPECT_TRUE(host.end(error));
    }).join();
    std::thread([&] {
        // The hand-built record carries the same three values as the replayed Config(250, 100,
        // 200), in the same order: boost, colour weighting, focus.
        InstanceData record{};
        record.boost = 250;
        record.colourWeighting = 100;
        record.focus = 200;
        MemoryBitmap src(in.data(), w, h, w * 4);
        // Adapts the bitmap's Histogram member to a plain callback: the frame carries &src as an
        // untyped context, and the lambda casts it back to reach the bitmap.
        const auto histogram = [](const void* b, int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t* t,
                                  int type) { static_cast<const VBitmap*>(b)->Histogram(x, y, dx, dy, t, type); };
        correctFrame(record, SourceFrame{in.data(), w, h, w * 4, histogram, &src}, DestinationFrame{direct.data()},
                     NoiseSource::forThisThread());
        std::memcpy(directTable, record.grayFrame, sizeof directTable);
    }).join();
    // Exact equality of pixels and of the 256-entry tone table shows that the host adds nothing
    // to, and drops nothing from, the engine's result.
    EXPECT_TRUE(viaHost == direct);
    EXPECT_EQ(0, std::memcmp(hostTable, directTable, sizeof hostTable));
}

// A fake module whose script function and registration can be spoilt.
struct FakeModule {
    // These statics persist across tests in the process, so each test sets the ones it depends on.
    // argList is copied into the Config definition on every moduleInit, so it must be set before
    // load().
    static inline const char* argList = "0iii";
    static inline bool registers = true;
    static inline int deinits = 0;
    static inline FilterDefinition* handle = nullptr;
    static inline FilterDefinition* removed = nullptr;
    static inline int32_t received[3] = {};

    static int TQ_CDECL init(FilterActivation*, const FilterFunctions*) { return 0; }
    static int TQ_CDECL run(const FilterActivation*, const FilterFunctions*) { return 0; }
    static bool TQ_CDECL line(FilterActivation*, const FilterFunctions*, char* b, int n) {
        std::snprintf(b, static_cast<size_t>(n), "Fake()");
        return true;
    }
    static void TQ_CDECL config(IScriptInterpreter*, void*, CScriptValue* argv, int argc) {
        // Records up to three arguments; any argument that is not an integer is stored as -99, so
        // a wrong type shows up in `received`.
        for (int i = 0; i < argc && i < 3; ++i) received[i] = argv[i].type == scriptValueInt ? argv[i].u.i : -99;
    }
    static inline ScriptFunctionDef functions[] = {{config, "Config", nullptr}, {nullptr, nullptr, nullptr}};
    static inline CScriptObject object = {nullptr, functions, nullptr};
    static inline FilterDefinition definition = {
        nullptr, nullptr, nullptr, "Fake", "", "", nullptr, 16, init, nullptr, run, nullptr, nullptr,
        nullptr, nullptr, nullptr, &object, line, {}};

    // When `registers` is false, addFilter is never called, the function returns 1, and the two
    // out-parameters are left unset.
    static int TQ_CDECL moduleInit(FilterModule* m, const FilterFunctions* ff, int& v, int& c) {
        functions[0].arg_list = argList;
        handle = registers ? ff->addFilter(m, &definition, sizeof definition) : nullptr;
        if (!handle) return 1;
        v = 8;
        c = 4;
        return 0;
    }
    // Counts every call, even after a failed registration; `removed` keeps the handle so a test
    // can check that the definition was withdrawn.
    static void TQ_CDECL moduleDeinit(FilterModule*, const FilterFunctions* ff) {
        ++deinits;
        removed = handle;
        if (handle) ff->removeFilter(handle);
    }
    static ModuleEntryPoints entryPoints() { return ModuleEntryPoints{moduleInit, moduleDeinit, nullptr}; }
};

// Resets the shared statics, because an earlier test may have changed them.
TEST(FilterHost, PassesThreeIntegerValuesToAConfigOfThreeIntegers) {
    FakeModule::argList = "0iii";
    FakeModule::registers = true;
    FakeModule::deinits = 0;
    {
        FilterHost host;
        std::string error;
        ASSERT_TRUE(host.load(FakeModule::entryPoints(), error) && host.createInstance(error)) << error;
        ASSERT_TRUE(host.replayConfig(ConfigValues{7, -8, 9}, error)) << error;
        EXPECT_EQ(FakeModule::received[0], 7);
        EXPECT_EQ(FakeModule::received[1], -8);
        EXPECT_EQ(FakeModule::received[2], 9);
        // A record smaller than ours has no tone table to show.
        EXPECT_EQ(host.toneTable(), nullptr);
    }
    // One deinit and a non-null removed handle show that destroying the host withdrew the
    // definition it had registered.
    EXPECT_EQ(FakeModule::deinits, 1);
    EXPECT_NE(FakeModule::removed, nullptr);
}

// A Config declared with two integers must not be called with three. The sentinel 123 proves that
// the config function never ran.
TEST(FilterHost, RefusesAConfigOfOtherArgumentsAndAModuleThatRegistersNothing) {
    FakeModule::argList = "0ii";
    FakeModule::registers = true;
    {
        FilterHost host;
        std::string error;
        ASSERT_TRUE(host.load(FakeModule::entryPoints(), error) && host.createInstance(error)) << error;
        FakeModule::received[0] = 123;
        EXPECT_FALSE(host.replayConfig(ConfigValues{1, 2, 3}, error));
        EXPECT_NE(error.find("another argument list"), std::string::npos) << error;
        EXPECT_EQ(FakeModule::received[0], 123);
    }
    // With registration refused, load fails, yet deinit still runs exactly once; `registers` is
    // restored afterwards for any test that follows.
    FakeModule::registers = false;
    FakeModule::deinits = 0;
    FilterHost host;
    std::string error;
    EXPECT_FALSE(host.load(FakeModule::entryPoints(), error));
    EXPECT_NE(error.find("registered no filter"), std::string::npos) << error;
    EXPECT_EQ(FakeModule::deinits, 1);
    FakeModule::registers = true;
}

}  // namespace
