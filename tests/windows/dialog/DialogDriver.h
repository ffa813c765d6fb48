// Drives the settings dialog from outside, as a user would: the dialog runs
// in the module's modal loop, and a timer of the test thread performs one
// step per tick, posting keys and clicks to its controls. Input posted in
// one step has been handled when the next step runs, since the loop hands
// out timer ticks only when no posted message is waiting.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "host/HostInterface.h"
#include "host/InstanceData.h"
#include "hostkit/StandInHost.h"

namespace dialogtest {

using Step = std::function<void(HWND dialog)>;

struct DialogRun {
    int result = -99;        // what the configuration callback returned
    bool dialogSeen = false; // the dialog window appeared
    bool endedByItself = true;  // false: the steps ran out and the test had to close it
};

// Calls the configProc of the filter that `host` registered for `instance`,
// with `ifp` as the activation's preview and `owner` as the owning window,
// as the host opens the settings dialog, and runs `steps`.
DialogRun runDialog(StandInHost& host, FilterInstance& instance, IFilterPreview* ifp, HWND owner,
                    std::vector<Step> steps);

// A plain top-level window, as the host's main window that owns the dialog.
HWND createOwnerWindow();

// What the user sees and does.
int sliderPosition(HWND dialog, int slider);
std::string valueBoxText(HWND dialog, int box);
void pressKey(HWND control, UINT key);    // key down and up
void keyDown(HWND control, UINT key);
void keyUp(HWND control, UINT key);
void click(HWND dialog, int button);      // mouse down and up in the button's middle
HWND control(HWND dialog, int id);

}  // namespace dialogtest
