/*
 * Tests module registration against a fake host. VirtualdubFilterModuleInit2 hands the filter
 * definition to the host's addFilter and writes the version numbers only on success. The deinit
 * call passes back the handle addFilter returned. FakeHost's callbacks are plain function pointers
 * with no context, so they reach the most recently constructed FakeHost through the static current
 * pointer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/RunProc.h"
#include "host/HostInterface.h"
#include "host/InstanceData.h"
#include "host/ScriptConfig.h"

namespace {

// A fake host whose addFilter and removeFilter record what they are given.
struct FakeHost {
    FilterModule module{};
    bool refuse = false;
    int addCalls = 0;
    FilterModule* addedModule = nullptr;
    FilterDefinition* addedDefinition = nullptr;
    // Snapshot of the definition taken during addFilter, so later checks see it as it was handed
    // over.
    FilterDefinition copyAtAdd{};
    int addedSize = 0;
    FilterDefinition registered{};   // the host's copy, whose address is the handle
    std::vector<FilterDefinition*> removed;

    // Set by the constructor; each test builds exactly one host before calling the module.
    static FakeHost* current;
    static FilterDefinition* TQ_CDECL addFilter(FilterModule* m, FilterDefinition* fd, int size) {
        FakeHost& host = *current;
        ++host.addCalls;
        host.addedModule = m;
        host.addedDefinition = fd;
        host.addedSize = size;
        std::memcpy(&host.copyAtAdd, fd, sizeof host.copyAtAdd);
        // A refusing host returns a null handle without keeping a copy.
        if (host.refuse) return nullptr;
        // The host keeps its own copy with the module filled in, and returns that copy's address
        // as the handle.
        host.registered = *fd;
        host.registered.module = m;
        return &host.registered;
    }
    static void TQ_CDECL removeFilter(FilterDefinition* fd) { current->removed.push_back(fd); }

    // Only addFilter and removeFilter are supplied; the other three entries stay null.
    FilterFunctions functions{addFilter, removeFilter, nullptr, nullptr, nullptr};
    FakeHost() { current = this; }
};
FakeHost* FakeHost::current = nullptr;

}  // namespace

TEST(ModuleRegistration, RefusedRegistrationReturnsOneAndWritesNeitherVersion) {
    FakeHost host;
    host.refuse = true;
    // Odd starting values show that a refused registration leaves both outputs untouched.
    int version = -17, compatible = -23;
    EXPECT_EQ(VirtualdubFilterModuleInit2(&host.module, &host.functions, version, compatible), 1);
    EXPECT_EQ(version, -17);
    EXPECT_EQ(compatible, -23);
    // Nothing was registered, so nothing is withdrawn with a null handle.
    VirtualdubFilterModuleDeinit(&host.module, &host.functions);
    EXPECT_TRUE(host.removed.empty());
}

TEST(ModuleRegistration, SuccessWritesVersionsAndDeinitPassesTheHandle) {
    FakeHost host;
    int version = 0, compatible = 0;
    EXPECT_EQ(VirtualdubFilterModuleInit2(&host.module, &host.functions, version, compatible), 0);
    // On success the module reports version 8 and compatible version 4, and returns 0.
    EXPECT_EQ(version, 8);
    EXPECT_EQ(compatible, 4);
    EXPECT_EQ(host.addCalls, 1);
    EXPECT_EQ(host.addedModule, &host.module);
    VirtualdubFilterModuleDeinit(&host.module, &host.functions);
    ASSERT_EQ(host.removed.size(), 1u);
    EXPECT_EQ(host.removed[0], &host.registered);
}

TEST(ModuleRegistration, AddFilterGetsTheDefinitionUnchangedWithItsSize) {
    FakeHost host;
    int version = 0, compatible = 0;
    VirtualdubFilterModuleInit2(&host.module, &host.functions, version, compatible);
    VirtualdubFilterModuleDeinit(&host.module, &host.functions);

    // The size passed is 22 pointer widths, the width of the record on either a 32-bit or a 64-bit
    // build.
    EXPECT_EQ(host.addedSize, static_cast<int>(22 * sizeof(void*)));
    const FilterDefinition& fd = host.copyAtAdd;
    EXPECT_EQ(fd.next, nullptr);
    EXPECT_EQ(fd.prev, nullptr);
    EXPECT_EQ(fd.module, nullptr);
    EXPECT_STREQ(fd.name, "Tonquill and Contrast (1.0)");
    EXPECT_STREQ(fd.desc, "Automatic midtone and shadow adjustment");
    EXPECT_STREQ(fd.maker, "Vostrel Software");
    EXPECT_EQ(fd.private_data, nullptr);
    EXPECT_EQ(fd.inst_data_size, static_cast<int>(sizeof(InstanceData)));
    EXPECT_EQ(fd.initProc, &initProc);
    EXPECT_EQ(fd.deinitProc, nullptr);
    EXPECT_EQ(fd.runProc, &runProc);
    EXPECT_EQ(fd.paramProc, nullptr);
    EXPECT_NE(fd.configProc, nullptr);
    EXPECT_EQ(fd.stringProc, &stringProc);
    EXPECT_EQ(fd.startProc, &startEndProc);
    EXPECT_EQ(fd.endProc, &startEndProc);
    EXPECT_EQ(fd.script_obj, &scriptObject);
    EXPECT_EQ(fd.fssProc, &scriptLineProc);
    // Every reserved slot must be null.
    for (void* field : fd.reserved) EXPECT_EQ(field, nullptr);
    // The module never changes its record: it is as it was handed over.
    EXPECT_EQ(0, std::memcmp(&fd, host.addedDefinition, sizeof fd));
}

// The callbacks are reached through the host's registered copy, as the host would. configProc is
// given a null window and must return 1 without changing the instance.
TEST(ModuleRegistration, TheConfigurationCallbackLeavesTheRecordAsItWas) {
    FakeHost host;
    int version = 0, compatible = 0;
    VirtualdubFilterModuleInit2(&host.module, &host.functions, version, compatible);
    InstanceData mfd{};
    FilterActivation fa{};
    fa.filter = &host.registered;
    fa.filter_data = &mfd;
    host.registered.initProc(&fa, &host.functions);
    mfd.boost = 123;
    const InstanceData before = mfd;
    EXPECT_EQ(host.registered.configProc(&fa, &host.functions, nullptr), 1);
    EXPECT_EQ(0, std::memcmp(&before, &mfd, sizeof mfd));
    VirtualdubFilterModuleDeinit(&host.module, &host.functions);
}
