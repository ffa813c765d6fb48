// What the module's entry points do with the host: the definition it hands
// to addFilter, the versions it answers with, the handle it withdraws.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/HostInterface.h"
#include "host/InstanceData.h"
#include "host/RunProc.h"
#include "host/ScriptConfig.h"
#include "hostkit/StandInHost.h"

namespace {

// What the host's addFilter and removeFilter were given, seen through the
// stand-in host's hook; `refuse` makes addFilter refuse the registration.
struct Recorder {
    bool refuse = false;
    int addCalls = 0;
    FilterModule* addedModule = nullptr;
    FilterDefinition* addedDefinition = nullptr;
    FilterDefinition copyAtAdd{};
    int addedSize = 0;
    std::vector<FilterDefinition*> removed;

    HostCallHook hook() {
        return [this](const HostCall& call) {
            if (call.operation == HostCall::Operation::addFilter) {
                ++addCalls;
                addedModule = call.module;
                addedDefinition = call.definition;
                addedSize = call.size;
                if (call.definition) std::memcpy(&copyAtAdd, call.definition, sizeof copyAtAdd);
                return !refuse;
            }
            if (call.operation == HostCall::Operation::removeFilter) removed.push_back(call.definition);
            return true;
        };
    }
};

}  // namespace

TEST(ModuleRegistration, RefusedRegistrationReturnsOneAndWritesNeitherVersion) {
    Recorder recorder;
    recorder.refuse = true;
    // A host that announces version 5: a module that wrote its own 8 would show.
    StandInHost host(HostIdentity{5, "Tonquill stand-in host", true}, recorder.hook());
    std::string error;
    EXPECT_FALSE(host.loadModule(error));
    EXPECT_NE(error.find("init result 1"), std::string::npos) << error;
    EXPECT_EQ(recorder.addCalls, 1);
    EXPECT_EQ(host.moduleVersion(), 5);
    EXPECT_EQ(host.moduleCompatibleVersion(), 0);
    // Nothing was registered, so nothing is withdrawn with a null handle
    // (the host called the module's deinit after the failed init).
    EXPECT_TRUE(recorder.removed.empty());
    host.unload();
    EXPECT_TRUE(recorder.removed.empty());
}

TEST(ModuleRegistration, SuccessWritesVersionsAndDeinitPassesTheHandle) {
    Recorder recorder;
    StandInHost host(realHostIdentity(), recorder.hook());
    std::string error;
    ASSERT_TRUE(host.loadModule(error)) << error;
    EXPECT_EQ(host.moduleVersion(), 8);
    EXPECT_EQ(host.moduleCompatibleVersion(), 4);
    EXPECT_EQ(recorder.addCalls, 1);
    EXPECT_EQ(recorder.addedModule, &host.module());
    EXPECT_TRUE(recorder.removed.empty());
    host.unload();
    ASSERT_EQ(recorder.removed.size(), 1u);
    EXPECT_EQ(recorder.removed[0], &host.definition());
}

// A registration refused once leaves nothing behind: the next host's
// registration and withdrawal go as usual.
TEST(ModuleRegistration, ARefusalDoesNotCarryOverToTheNextHost) {
    {
        Recorder refusing;
        refusing.refuse = true;
        StandInHost host(realHostIdentity(), refusing.hook());
        std::string error;
        EXPECT_FALSE(host.loadModule(error));
    }
    Recorder recorder;
    {
        StandInHost host(realHostIdentity(), recorder.hook());
        std::string error;
        ASSERT_TRUE(host.loadModule(error)) << error;
        EXPECT_EQ(host.moduleVersion(), 8);
    }
    EXPECT_EQ(recorder.addCalls, 1);
    EXPECT_EQ(recorder.removed.size(), 1u);
}

TEST(ModuleRegistration, AddFilterGetsTheDefinitionUnchangedWithItsSize) {
    Recorder recorder;
    {
        StandInHost host(realHostIdentity(), recorder.hook());
        std::string error;
        ASSERT_TRUE(host.loadModule(error)) << error;
    }

    EXPECT_EQ(recorder.addedSize, static_cast<int>(22 * sizeof(void*)));
    const FilterDefinition& fd = recorder.copyAtAdd;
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
    for (void* field : fd.reserved) EXPECT_EQ(field, nullptr);
    // The module never changes its record: after registration and
    // withdrawal it is as it was handed over.
    ASSERT_NE(recorder.addedDefinition, nullptr);
    EXPECT_EQ(0, std::memcmp(&fd, recorder.addedDefinition, sizeof fd));
}

TEST(ModuleRegistration, TheConfigurationCallbackLeavesTheRecordAsItWas) {
    StandInHost host;
    std::string error;
    ASSERT_TRUE(host.loadModule(error)) << error;
    FilterInstance instance(host, 0x6B);
    ASSERT_TRUE(instance.create(error)) << error;
    ASSERT_NE(instance.record(), nullptr);
    instance.record()->boost = 123;
    InstanceData before;
    std::memcpy(&before, instance.record(), sizeof before);
    ASSERT_NE(host.definition().configProc, nullptr);
    EXPECT_EQ(host.definition().configProc(&instance.activation(), &host.functions(), nullptr), 1);
    EXPECT_EQ(0, std::memcmp(&before, instance.record(), sizeof before));
}
