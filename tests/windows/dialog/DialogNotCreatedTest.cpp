// Dialogs that cannot be created: the configuration callback returns 1 and
// leaves the record as it was, and the preview is never called.
//  - the host has not registered the slider class. This program neither
//    imports COMCTL32 nor calls InitCommonControlsEx; under Wine, which
//    loads COMCTL32 on demand for its classes, the test runs with COMCTL32
//    disabled (WINEDLLOVERRIDES, set by its CTest entry);
//  - the module handle holds no dialog 101.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "Check.h"
#include "DialogDriver.h"
#include "TestHost.h"

using namespace dialogtest;

namespace {

void checkNotCreated(StandInHost& host, HWND owner) {
    FilterInstance instance(host);
    InstanceData& record = patternedInstance(instance, 42, 150, 150);
    const InstanceData before = record;
    RecordingPreview preview;
    const DialogRun run = runDialog(host, instance, &preview, owner, {});
    CHECK_EQ(run.result, 1);
    CHECK(!run.dialogSeen);
    CHECK(std::memcmp(&record, &before, sizeof record) == 0);
    CHECK_EQ(int(preview.calls.size()), 0);
}

}  // namespace

int main() {
    startWatchdog(60);
    StandInHost host;
    if (!loadModule(host)) return 1;
    HWND owner = createOwnerWindow();

    currentCase() = "slider class not registered";
    WNDCLASSA slider;
    CHECK(!GetClassInfoA(nullptr, "msctls_trackbar32", &slider));
    checkNotCreated(host, owner);

    // The host's record of the module names the program instead, where no
    // dialog template is.
    currentCase() = "no dialog template";
    const HostModuleHandle library = host.module().hInstModule;
    host.module().hInstModule = reinterpret_cast<HostModuleHandle>(GetModuleHandleA(nullptr));
    CHECK(host.definition().module == &host.module());
    checkNotCreated(host, owner);
    host.module().hInstModule = library;

    DestroyWindow(owner);
    std::printf("%d failure(s)\n", failureCount());
    return failureCount() ? 1 : 0;
}
