// The stand-in host: registration, instances, script replay and runs,
// against the real module's entry points and against fake modules that
// misbehave; and the calls it shows its hook.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/HostHistogram.h"
#include "engine/LevelEngine.h"
#include "host/InstanceData.h"
#include "hostkit/StandInHost.h"
#include "hostkit/SyntheticFrames.h"
#include "tests/support/TestSupport.h"

namespace {

// The real module's init and deinit entry points, packaged for StandInHost::load, with no third
// entry.
ModuleEntryPoints realModule() {
    return ModuleEntryPoints{VirtualdubFilterModuleInit2, VirtualdubFilterModuleDeinit, nullptr};
}

TEST(StandInHost, RegistersTheModulesFilterAndWithdrawsIt) {
    std::string error;
    {
        StandInHost host;
        ASSERT_TRUE(host.loadModule(error)) << error;
        EXPECT_STREQ(host.definition().name, "Tonquill and Contrast (1.0)");
        EXPECT_EQ(host.definition().inst_data_size, static_cast<int>(sizeof(InstanceData)));
        EXPECT_EQ(host.definition().module, &host.module());
        EXPECT_EQ(host.moduleVersion(), 8);
        EXPECT_EQ(host.moduleCompatibleVersion(), 4);
        // One host at a time: the entry points take no context.
        StandInHost second;
        // The refused second load must not disturb the first host's registration; host.removed()
        // staying false checks this.
        EXPECT_FALSE(second.load(realModule(), error));
        EXPECT_NE(error.find("already loaded"), std::string::npos) << error;
        EXPECT_FALSE(host.removed());
    }
    // Once withdrawn, the module registers again, and withdraws through the handle it got.
    StandInHost again;
    ASSERT_TRUE(again.load(realModule(), error)) << error;
    again.unload();
    EXPECT_TRUE(again.removed());
}

// The calls the hook sees, in order, with what addFilter and removeFilter get.
struct RecordedCall {
    HostCall::Operation operation;
    FilterModule* module;
    FilterDefinition* definition;
    int size;
};

// The hook copies each call's fields into the vector, so the order and arguments can be checked
// after loadModule returns.
TEST(StandInHost, TheHookSeesRegistrationAndWithdrawal) {
    std::vector<RecordedCall> calls;
    StandInHost host(realHostIdentity(), [&](const HostCall& call) {
        calls.push_back(RecordedCall{call.operation, call.module, call.definition, call.size});
        return true;
    });
    std::string error;
    ASSERT_TRUE(host.loadModule(error)) << error;
    std::vector<RecordedCall> adds;
    for (const RecordedCall& c : calls)
        if (c.operation == HostCall::Operation::addFilter) adds.push_back(c);
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].module, &host.module());
    EXPECT_EQ(adds[0].size, static_cast<int>(sizeof(FilterDefinition)));
    // The module hands over its own record; the host registers a copy.
    ASSERT_NE(adds[0].definition, nullptr);
    EXPECT_NE(adds[0].definition, &host.definition());
    EXPECT_STREQ(adds[0].definition->name, host.definition().name);

    // Clearing the log first leaves only what unload triggers. Exactly one removeFilter is
    // expected, carrying the host's copy, the handle addFilter returned.
    calls.clear();
    host.unload();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].operation, HostCall::Operation::removeFilter);
    EXPECT_EQ(calls[0].definition, &host.definition());
    EXPECT_TRUE(host.removed());
}

TEST(StandInHost, ARefusedRegistrationFailsTheLoadCleanly) {
    std::vector<HostCall::Operation> seen;
    {
        // The hook refuses addFilter and passes everything else. Version 5 is preset, so any
        // version write by the module would show as 8.
        StandInHost host(HostIdentity{5, "Tonquill stand-in host", true}, [&](const HostCall& call) {
            seen.push_back(call.operation);
            return call.operation != HostCall::Operation::addFilter;
        });
        std::string error;
        EXPECT_FALSE(host.loadModule(error));
        EXPECT_NE(error.find("registered no filter (init result 1)"), std::string::npos) << error;
        // The module wrote neither version and withdrew nothing.
        EXPECT_EQ(host.moduleVersion(), 5);
        EXPECT_EQ(host.moduleCompatibleVersion(), 0);
        EXPECT_FALSE(host.removed());
        // Only addFilter reached the hook, so the failed load led to no removeFilter with a null
        // handle.
        EXPECT_EQ(seen, std::vector<HostCall::Operation>{HostCall::Operation::addFilter});
    }
    // Nothing is left loaded: another host registers the filter.
    StandInHost host;
    std::string error;
    EXPECT_TRUE(host.loadModule(error)) << error;
}

TEST(StandInHost, ReplaysScriptLinesAndReadsThemBack) {
    StandInHost host;
    std::string error;
    ASSERT_TRUE(host.loadModule(error)) << error;
    FilterInstance instance(host);
    ASSERT_TRUE(instance.create(error)) << error;
    EXPECT_EQ(instance.scriptLine(), "Config(0, 150, 150)");
    ASSERT_TRUE(instance.replayConfig(300, 0, 75, error)) << error;
    EXPECT_EQ(instance.scriptLine(), "Config(300, 0, 75)");
    // The extreme values show the setting is stored and written back without clamping.
    ASSERT_TRUE(instance.replayConfig(INT32_MIN, -1, INT32_MAX, error)) << error;
    EXPECT_EQ(instance.scriptLine(), "Config(-2147483648, -1, 2147483647)");
    ASSERT_NE(instance.record(), nullptr);
    EXPECT_EQ(instance.record()->boost, INT32_MIN);
    // Instances of one host keep their own settings.
    FilterInstance other(host);
    ASSERT_TRUE(other.create(error)) << error;
    EXPECT_EQ(other.scriptLine(), "Config(0, 150, 150)");
    EXPECT_EQ(instance.scriptLine(), "Config(-2147483648, -1, 2147483647)");
}

// The host's frames are bottom-up with the host's Histogram: run through the
// host, a frame comes out as the engine corrects the same memory with
// countHostHistogram.
struct PlainFrame {
    const uint8_t* data;
    int32_t w, h;
    ptrdiff_t pitch;
};

// This adapter matches the SourceFrame counting callback, with the PlainFrame as its context. The
// direct path below therefore counts the same bytes with the same definition the host's Histogram
// uses; the count's result is not passed on.
void countPlainFrame(const void* context, int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t* table, int type) {
    const PlainFrame& f = *static_cast<const PlainFrame*>(context);
    countHostHistogram(f.data, f.w, f.h, f.pitch, x, y, dx, dy, table, type);
}

TEST(StandInHost, RunsFramesAsTheEngineDoesAndExposesTheToneTable) {
    // A pitch of 4*w+8 leaves 8 padding bytes per row, so row addressing by pitch rather than by
    // width is exercised.
    constexpr int32_t w = 48, h = 36, pitch = w * 4 + 8;
    constexpr int frames = 3;
    std::vector<std::vector<uint8_t>> in(frames, std::vector<uint8_t>(size_t{pitch} * h));
    for (int i = 0; i < frames; ++i) fillNaturalFrame(in[i].data(), w, h, pitch, 5u + i);

    std::vector<std::vector<uint8_t>> viaHost(frames), inPlace(frames), direct(frames);
    std::vector<std::vector<int32_t>> hostTables(frames), directTables(frames);
    // Each path runs on its own fresh thread, so every path draws from the noise source from the
    // same starting point and the outputs can be compared byte for byte.
    onFreshThread([&] {
        StandInHost host;
        ASSERT_TRUE(loadModuleIntoHost(host));
        const auto instance = filterInstanceWith(host, 250, 100, 200);
        ASSERT_TRUE(instance);
        for (int i = 0; i < frames; ++i) {
            // All out-of-place outputs start from the same fill byte, so untouched padding
            // compares equal between viaHost, countedAhead and direct.
            viaHost[i].assign(in[i].size(), 0x33);
            HostBitmap src(in[i].data(), w, h, pitch), dst(viaHost[i].data(), w, h, pitch);
            EXPECT_EQ(instance->run(src, dst), 0);
            hostTables[i].assign(instance->toneTable(), instance->toneTable() + 256);
        }
        std::string error;
        EXPECT_TRUE(instance->end(error)) << error;
    });
    std::vector<std::vector<uint8_t>> countedAhead(frames);
    onFreshThread([&] {
        // The frames counted as soon as they are read, as tonquill's reading
        // thread does, before the filter runs.
        StandInHost host;
        ASSERT_TRUE(loadModuleIntoHost(host));
        const auto instance = filterInstanceWith(host, 250, 100, 200);
        ASSERT_TRUE(instance);
        for (int i = 0; i < frames; ++i) {
            countedAhead[i].assign(in[i].size(), 0x33);
            HostBitmap src(in[i].data(), w, h, pitch), dst(countedAhead[i].data(), w, h, pitch);
            src.countAhead();
            EXPECT_EQ(instance->run(src, dst), 0);
        }
    });
    onFreshThread([&] {
        // The same frames corrected in place, on a fresh thread of their own.
        StandInHost host;
        ASSERT_TRUE(loadModuleIntoHost(host));
        const auto instance = filterInstanceWith(host, 250, 100, 200);
        ASSERT_TRUE(instance);
        for (int i = 0; i < frames; ++i) {
            inPlace[i] = in[i];
            HostBitmap frame(inPlace[i].data(), w, h, pitch);
            EXPECT_EQ(instance->run(frame, frame), 0);
        }
    });
    onFreshThread([&] {
        // The direct path builds the record by hand with the same three settings the instances
        // get. After correctFrame, grayFrame holds the tone table that instance->toneTable()
        // exposes on the host path.
        InstanceData record{};
        record.boost = 250;
        record.colourWeighting = 100;
        record.focus = 200;
        for (int i = 0; i < frames; ++i) {
            direct[i].assign(in[i].size(), 0x33);
            const PlainFrame plain{in[i].data(), w, h, pitch};
            correctFrame(record, SourceFrame{in[i].data(), w, h, pitch, countPlainFrame, &plain},
                         DestinationFrame{direct[i].data()}, NoiseSource::forThisThread());
            directTables[i].assign(record.grayFrame, record.grayFrame + 256);
        }
    });
    for (int i = 0; i < frames; ++i) {
        EXPECT_TRUE(viaHost[i] == direct[i]) << "frame " << i;
        EXPECT_TRUE(countedAhead[i] == direct[i]) << "frame " << i;
        EXPECT_TRUE(hostTables[i] == directTables[i]) << "frame " << i;
        // In place the pixels come out the same (the padding keeps the source's bytes).
        for (int32_t row = 0; row < h; ++row) {
            const size_t start = size_t{pitch} * row;
            // Only the 4*w pixel bytes of each row are compared: padding in place keeps the
            // source's bytes, while direct's padding keeps the fill.
            EXPECT_EQ(0, std::memcmp(inPlace[i].data() + start, direct[i].data() + start, 4 * w)) << row;
        }
    }
    // Different seeds must give different outputs, so the equalities above compare real
    // corrections rather than a constant result.
    EXPECT_NE(viaHost[0], viaHost[1]);
}

// Counted ahead, a held frame answers every request as the host's
// Histogram does; once released, the counts are not used for new pixels.
TEST(StandInHost, CountsAheadAnswerAsTheHostsHistogram) {
    // The odd sizes make the thirds uneven. The centre rectangle starts at 61/3=20, 37/3=12 and
    // spans 40-20=20 by 24-12=12. The single-pixel and off-centre rectangles cover other corners
    // of the counting.
    constexpr int32_t w = 61, h = 37, pitch = w * 4 + 12;
    std::vector<uint8_t> pixels(size_t{pitch} * h);
    fillNaturalFrame(pixels.data(), w, h, pitch, 9u);
    HostBitmap frame(pixels.data(), w, h, pitch);
    const struct {
        int32_t x, y, dx, dy;
    } rectangles[] = {{0, 0, w, h}, {w / 3, h / 3, 2 * w / 3 - w / 3, 2 * h / 3 - h / 3}, {5, 2, 20, 30}, {0, 0, 1, 1}};
    const auto expectHostsCounts = [&] {
        for (const auto& r : rectangles)
            for (const int type : {histogramLuma, histogramGray}) {
                // Both tables start at 1 rather than 0. Whatever Histogram does with a table's
                // earlier contents, the held and plain counts must do the same, and their return
                // values must match too.
                std::vector<int32_t> held(256, 1), plain(256, 1);
                EXPECT_EQ(frame.Histogram(r.x, r.y, r.dx, r.dy, held.data(), type),
                          countHostHistogram(pixels.data(), w, h, pitch, r.x, r.y, r.dx, r.dy, plain.data(), type));
                EXPECT_TRUE(held == plain) << r.x << "," << r.y << " " << r.dx << "x" << r.dy << " type " << type;
            }
    };
    // The counts made here are the ones the held frame answers with, until releasePixels.
    frame.countAhead();
    frame.holdPixels();
    expectHostsCounts();
    frame.releasePixels();
    // New pixels, not counted ahead: the next hold counts them afresh.
    fillNaturalFrame(pixels.data(), w, h, pitch, 10u);
    frame.holdPixels();
    expectHostsCounts();
    frame.releasePixels();
}

// A fake module whose script function and registration can be spoilt.
struct FakeModule {
    static inline const char* argList = "0iii";
    static inline bool registers = true;
    static inline int registeredSize = static_cast<int>(sizeof(FilterDefinition));
    static inline int deinits = 0;
    static inline FilterDefinition* handle = nullptr;
    static inline FilterDefinition* removed = nullptr;
    static inline int32_t received[3] = {};
    static inline int initResult = 0, startResult = 0;

    static int TQ_CDECL init(FilterActivation*, const FilterFunctions*) { return initResult; }
    static int TQ_CDECL start(FilterActivation*, const FilterFunctions*) { return startResult; }
    static int TQ_CDECL run(const FilterActivation*, const FilterFunctions*) { return 0; }
    static bool TQ_CDECL line(FilterActivation*, const FilterFunctions*, char* b, int n) {
        std::snprintf(b, static_cast<size_t>(n), "Fake()");
        return true;
    }
    static void TQ_CDECL config(IScriptInterpreter*, void*, CScriptValue* argv, int argc) {
        // At most three values are recorded. A value of any type other than scriptValueInt records
        // -99.
        for (int i = 0; i < argc && i < 3; ++i) received[i] = argv[i].type == scriptValueInt ? argv[i].u.i : -99;
    }
    // arg_list starts null and is set from argList on every moduleInit, so each load registers the
    // list the test has just chosen.
    static inline ScriptFunctionDef functions[] = {{config, "Config", nullptr}, {nullptr, nullptr, nullptr}};
    static inline CScriptObject object = {nullptr, functions, nullptr};
    // inst_data_size 16 is smaller than InstanceData, which is why record() and toneTable() give
    // null for this module. startProc and endProc are the same function, so startResult fails
    // both.
    static inline const FilterDefinition sound = {
        nullptr, nullptr, nullptr, "Fake", "", "", nullptr, 16, init, nullptr, run, nullptr, nullptr,
        nullptr, start, start, &object, line, {}};
    // This is the copy the tests spoil; reset restores it from sound.
    static inline FilterDefinition definition = sound;

    // The module returns 1 when it does not register or addFilter refuses, and writes the versions
    // only after a successful registration.
    static int TQ_CDECL moduleInit(FilterModule* m, const FilterFunctions* ff, int& v, int& c) {
        functions[0].arg_list = argList;
        handle = registers ? ff->addFilter(m, &definition, registeredSize) : nullptr;
        if (!handle) return 1;
        v = 8;
        c = 4;
        return 0;
    }
    // Every deinit is counted. removeFilter is called only with a handle addFilter returned, and
    // the handle is cleared afterwards, so a second deinit would withdraw nothing.
    static void TQ_CDECL moduleDeinit(FilterModule*, const FilterFunctions* ff) {
        ++deinits;
        removed = handle;
        if (handle) ff->removeFilter(handle);
        handle = nullptr;
    }
    static ModuleEntryPoints entryPoints() { return ModuleEntryPoints{moduleInit, moduleDeinit, nullptr}; }
    static void reset() {
        argList = "0iii";
        registers = true;
        registeredSize = static_cast<int>(sizeof(FilterDefinition));
        deinits = 0;
        handle = removed = nullptr;
        initResult = startResult = 0;
        definition = sound;
    }
};

TEST(StandInHost, PassesThreeIntegerValuesToAConfigOfThreeIntegers) {
    FakeModule::reset();
    {
        StandInHost host;
        std::string error;
        FilterInstance instance(host);
        ASSERT_TRUE(host.load(FakeModule::entryPoints(), error) && instance.create(error)) << error;
        ASSERT_TRUE(instance.replayConfig(7, -8, 9, error)) << error;
        EXPECT_EQ(FakeModule::received[0], 7);
        EXPECT_EQ(FakeModule::received[1], -8);
        EXPECT_EQ(FakeModule::received[2], 9);
        EXPECT_EQ(instance.scriptLine(), "Fake()");
        // A record smaller than ours has no tone table to show.
        EXPECT_EQ(instance.record(), nullptr);
        EXPECT_EQ(instance.toneTable(), nullptr);
        host.unload();
    }
    // Unloaded once, by hand; the destructor does not unload again.
    EXPECT_EQ(FakeModule::deinits, 1);
    EXPECT_NE(FakeModule::removed, nullptr);
}

TEST(StandInHost, RefusesAConfigOfOtherArgumentsAndAModuleThatRegistersNothing) {
    FakeModule::reset();
    // Each list differs from "0iii": one argument fewer or more, a string argument, no leading
    // character, or no list at all.
    for (const char* argList : {"0ii", "0iiii", "0iis", "iii", static_cast<const char*>(nullptr)}) {
        FakeModule::argList = argList;
        StandInHost host;
        std::string error;
        FilterInstance instance(host);
        ASSERT_TRUE(host.load(FakeModule::entryPoints(), error) && instance.create(error)) << error;
        // Presetting received[0] shows that the refused replay never called the module's Config.
        FakeModule::received[0] = 123;
        EXPECT_FALSE(instance.replayConfig(1, 2, 3, error));
        EXPECT_NE(error.find("another argument list"), std::string::npos) << error;
        EXPECT_EQ(FakeModule::received[0], 123);
    }
    FakeModule::reset();
    FakeModule::registers = false;
    {
        StandInHost host;
        std::string error;
        EXPECT_FALSE(host.load(FakeModule::entryPoints(), error));
        EXPECT_NE(error.find("registered no filter"), std::string::npos) << error;
        // Deinit still runs after the failed init, but with no handle it withdraws nothing.
        EXPECT_EQ(FakeModule::deinits, 1);
    }
    // A definition shorter than the host's record is refused at addFilter.
    FakeModule::reset();
    // A size one byte short of FilterDefinition makes addFilter return null, so moduleInit returns
    // 1.
    FakeModule::registeredSize = static_cast<int>(sizeof(FilterDefinition)) - 1;
    {
        StandInHost host;
        std::string error;
        EXPECT_FALSE(host.load(FakeModule::entryPoints(), error));
        EXPECT_NE(error.find("registered no filter"), std::string::npos) << error;
    }
    FakeModule::reset();
}

// A definition without what the host needs: the load fails, and the module
// is asked to withdraw what it registered.
TEST(StandInHost, RefusesADefinitionThatLacksWhatTheHostNeeds) {
    const struct {
        const char* what;
        void (*spoil)(FilterDefinition&);
    } cases[] = {
        {"name", [](FilterDefinition& d) { d.name = nullptr; }},
        {"initProc", [](FilterDefinition& d) { d.initProc = nullptr; }},
        {"runProc", [](FilterDefinition& d) { d.runProc = nullptr; }},
        {"fssProc", [](FilterDefinition& d) { d.fssProc = nullptr; }},
        {"script object", [](FilterDefinition& d) { d.script_obj = nullptr; }},
        {"record size", [](FilterDefinition& d) { d.inst_data_size = 0; }},
    };
    // The spoiled definition is still accepted by addFilter. host.removed() being true shows that
    // the module's deinit withdrew it after the host refused it.
    for (const auto& c : cases) {
        FakeModule::reset();
        c.spoil(FakeModule::definition);
        StandInHost host;
        std::string error;
        EXPECT_FALSE(host.load(FakeModule::entryPoints(), error)) << c.what;
        EXPECT_NE(error.find("lacks"), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(FakeModule::deinits, 1) << c.what;
        EXPECT_TRUE(host.removed()) << c.what;
    }
    // Nothing is left loaded after any of them.
    FakeModule::reset();
    StandInHost host;
    std::string error;
    EXPECT_TRUE(host.load(FakeModule::entryPoints(), error)) << error;
}

TEST(StandInHost, ReportsCallbacksThatFail) {
    FakeModule::reset();
    StandInHost host;
    std::string error;
    ASSERT_TRUE(host.load(FakeModule::entryPoints(), error)) << error;
    // With initResult 1, create fails for this instance only; the module stays loaded for the next
    // one.
    FakeModule::initResult = 1;
    FilterInstance failing(host);
    EXPECT_FALSE(failing.create(error));
    EXPECT_NE(error.find("initProc failed"), std::string::npos) << error;
    FakeModule::initResult = 0;
    FakeModule::startResult = 1;
    FilterInstance instance(host);
    ASSERT_TRUE(instance.create(error)) << error;
    EXPECT_FALSE(instance.start(error));
    EXPECT_NE(error.find("startProc failed"), std::string::npos) << error;
    // endProc is the same function as startProc, so a startResult of 1 fails the end as well.
    EXPECT_FALSE(instance.end(error));
    EXPECT_NE(error.find("endProc failed"), std::string::npos) << error;
    FakeModule::reset();
}

}  // namespace
