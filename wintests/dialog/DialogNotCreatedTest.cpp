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

void checkNotCreated(FilterDefinition& definition, HWND owner) {
    InstanceData record = patternedRecord(42, 150, 150);
    const InstanceData before = record;
    RecordingPreview preview;
    const DialogRun run = runDialog(definition, record, &preview, owner, {});
    CHECK_EQ(run.result, 1);
    CHECK(!run.dialogSeen);
    CHECK(std::memcmp(&record, &before, sizeof record) == 0);
    CHECK_EQ(int(preview.calls.size()), 0);
}

}  // namespace

int main() {
    startWatchdog(60);
    LoadedModule module;
    if (!module.ok()) return 1;
    HWND owner = createOwnerWindow();

    currentCase() = "slider class not registered";
    WNDCLASSA slider;
    CHECK(!GetClassInfoA(nullptr, "msctls_trackbar32", &slider));
    checkNotCreated(module.definition(), owner);

    currentCase() = "no dialog template";
    FilterModule elsewhere = *module.definition().module;
    elsewhere.hInstModule = reinterpret_cast<HostModuleHandle>(GetModuleHandleA(nullptr));
    FilterDefinition definition = module.definition();
    definition.module = &elsewhere;
    checkNotCreated(definition, owner);

    DestroyWindow(owner);
    std::printf("%d failure(s)\n", failureCount());
    return failureCount() ? 1 : 0;
}
