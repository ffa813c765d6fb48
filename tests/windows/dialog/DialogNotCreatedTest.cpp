// Dialogs that cannot be created: the configuration callback returns 1 and
// leaves the record as it was, and the preview is never called.
//  - the host has not registered the slider class. This program neither
//    imports COMCTL32 nor calls InitCommonControlsEx; under Wine, which
//    loads COMCTL32 on demand for its classes, the test runs with COMCTL32
//    disabled (WINEDLLOVERRIDES, set by its CTest entry);
//  - the module handle holds no dialog 101.
#include <windows.h>

#include <cstring>

#include <gtest/gtest.h>

#include "DialogDriver.h"
#include "TestHost.h"
#include "Watchdog.h"

using namespace dialogtest;

namespace {

void checkNotCreated(StandInHost& host, HWND owner) {
    FilterInstance instance(host);
    InstanceData& record = patternedInstance(instance, 42, 150, 150);
    const InstanceData before = record;
    RecordingPreview preview;
    const DialogRun run = runDialog(host, instance, &preview, owner, {});
    EXPECT_EQ(run.result, 1);
    EXPECT_TRUE(!run.dialogSeen);
    EXPECT_TRUE(std::memcmp(&record, &before, sizeof record) == 0);
    EXPECT_EQ(int(preview.calls.size()), 0);
}

StandInHost* host = nullptr;
HWND owner = nullptr;

TEST(DialogNotCreated, WithoutTheSliderClass) {
    WNDCLASSA slider;
    EXPECT_TRUE(!GetClassInfoA(nullptr, "msctls_trackbar32", &slider));
    checkNotCreated(*host, owner);
}

// The host's record of the module names the program instead, where no
// dialog template is.
TEST(DialogNotCreated, WithoutADialogTemplate) {
    const HostModuleHandle library = host->module().hInstModule;
    host->module().hInstModule = reinterpret_cast<HostModuleHandle>(GetModuleHandleA(nullptr));
    EXPECT_TRUE(host->definition().module == &host->module());
    checkNotCreated(*host, owner);
    host->module().hInstModule = library;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    startWatchdog(60);
    StandInHost loaded;
    if (!loadModule(loaded)) return 1;
    host = &loaded;
    owner = createOwnerWindow();
    const int result = RUN_ALL_TESTS();
    DestroyWindow(owner);
    return result;
}
