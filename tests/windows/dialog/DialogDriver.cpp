// The timer-driven driver of the settings dialog.
#include "DialogDriver.h"

#include <cstdio>

#include <gtest/gtest.h>

namespace dialogtest {

namespace {

// Each timer tick runs at most one step, so a tick of 25 ms puts 200 ticks at about 5 seconds of
// waiting for the dialog and 40 ticks at about 1 second of waiting for it to close.
constexpr UINT tickMilliseconds = 25;
constexpr int ticksToWaitForTheDialog = 200;
constexpr int ticksToWaitForTheEnd = 40;

// The state of the one dialog run in progress, shared between runDialog and the timer callback,
// which takes no user data of its own; `next` indexes the step that runs at the next tick.
struct ActiveRun {
    std::vector<Step> steps;
    size_t next = 0;
    int ticks = 0;
    int ticksAfterSteps = 0;
    HWND dialog = nullptr;
    DialogRun* run = nullptr;
};

// Points at runDialog's local ActiveRun only while configProc runs, and is reset to null once the
// timer is killed.
ActiveRun* active = nullptr;

// Enumeration callback: it stops the enumeration, and stores the window through `found`, at the
// first visible window with the dialog's caption and the predefined dialog box class.
BOOL CALLBACK findDialog(HWND window, LPARAM found) {
    char caption[64] = {};
    char className[16] = {};
    GetWindowTextA(window, caption, sizeof caption);
    GetClassNameA(window, className, sizeof className);
    if (std::string(caption) == "filter: Tonquill" && std::string(className) == "#32770" &&
        IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// Each tick first (re)finds the dialog, since it may not exist yet or may have been destroyed,
// then runs one step, and once every step has run it counts ticks until the 40th tick, when it
// posts IDCANCEL so the modal loop returns.
void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
    ActiveRun& a = *active;
    ++a.ticks;
    // A stale handle is cleared before the search, so a dialog that has gone away is never handed
    // to a step.
    if (!a.dialog || !IsWindow(a.dialog)) {
        a.dialog = nullptr;
        EnumThreadWindows(GetCurrentThreadId(), findDialog, reinterpret_cast<LPARAM>(&a.dialog));
        if (!a.dialog) {
            if (a.ticks > ticksToWaitForTheDialog) ADD_FAILURE() << ("the dialog did not appear");
            return;
        }
        // Set as soon as the dialog is found, even if no step ever runs.
        a.run->dialogSeen = true;
    }
    if (a.next < a.steps.size()) {
        a.steps[a.next++](a.dialog);
        return;
    }
    if (++a.ticksAfterSteps == ticksToWaitForTheEnd) {
        a.run->endedByItself = false;
        ADD_FAILURE() << ("the dialog stayed open after the last step; cancelling it");
        PostMessageA(a.dialog, WM_COMMAND, IDCANCEL, 0);
    }
}

LRESULT CALLBACK ownerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

// The timer has no window, so its ticks reach `tick` through the thread's message dispatch, which
// during configProc is the dialog's modal loop.
DialogRun runDialog(StandInHost& host, FilterInstance& instance, IFilterPreview* ifp, HWND owner,
                    std::vector<Step> steps) {
    DialogRun run;
    ActiveRun a;
    a.steps = std::move(steps);
    a.run = &run;
    active = &a;

    // The preview interface is the host's, lent for the time the dialog is open.
    FilterActivation& fa = instance.activation();
    fa.ifp = ifp;
    const UINT_PTR timer = SetTimer(nullptr, 0, tickMilliseconds, tick);
    run.result = host.definition().configProc(&fa, &host.functions(), owner);
    // The timer is killed before `active` is cleared, so no later tick can use the pointer to this
    // function's locals.
    KillTimer(nullptr, timer);
    fa.ifp = nullptr;
    active = nullptr;
    // Unrun steps are reported only when the dialog appeared; when it never appeared, the missing
    // dialog is what has failed.
    if (a.next < a.steps.size() && run.dialogSeen)
        ADD_FAILURE() << ("the dialog ended before step " + std::to_string(a.next + 1) + " of " +
                                     std::to_string(a.steps.size()));
    return run;
}

// A second call finds the class already registered, so RegisterClassA fails, but CreateWindowA
// still uses the existing class.
HWND createOwnerWindow() {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = ownerProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "TonquillTestHostWindow";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
    RegisterClassA(&wc);
    HWND window = CreateWindowA(wc.lpszClassName, "Test host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30, 640,
                                480, nullptr, nullptr, wc.hInstance, nullptr);
    return window;
}

HWND control(HWND dialog, int id) {
    return GetDlgItem(dialog, id);
}

int sliderPosition(HWND dialog, int slider) {
    // TBM_GETPOS is WM_USER, so this reads the trackbar's current position.
    return static_cast<int>(SendMessageA(control(dialog, slider), WM_USER /* TBM_GETPOS */, 0, 0));
}

std::string valueBoxText(HWND dialog, int box) {
    char text[64] = {};
    // Text longer than 63 characters comes back truncated.
    GetDlgItemTextA(dialog, box, text, sizeof text);
    return text;
}

void keyDown(HWND window, UINT key) {
    // The scan code goes into bits 16 to 23 of lParam, and a repeat count of 1 into the low word.
    const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyA(key, 0)) << 16;
    PostMessageA(window, WM_KEYDOWN, key, scan | 1);
}

void keyUp(HWND window, UINT key) {
    const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyA(key, 0)) << 16;
    // Bit 30 marks the key as down before and bit 31 marks a release, as a real key-up carries
    // them.
    PostMessageA(window, WM_KEYUP, key, scan | 1 | (1 << 30) | (1u << 31));
}

void pressKey(HWND window, UINT key) {
    keyDown(window, key);
    keyUp(window, key);
}

void click(HWND dialog, int id) {
    HWND button = control(dialog, id);
    RECT r;
    GetClientRect(button, &r);
    // Client coordinates of the centre, e.g. a 48 by 23 client area gives (24, 11).
    const LPARAM middle = MAKELPARAM((r.right - r.left) / 2, (r.bottom - r.top) / 2);
    PostMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, middle);
    // Both messages are posted, so the button handles the press and the release in order from the
    // queue.
    PostMessageA(button, WM_LBUTTONUP, 0, middle);
}

}  // namespace dialogtest
