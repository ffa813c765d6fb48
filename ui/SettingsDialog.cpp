// The settings dialog: three sliders on the live instance record, with the
// host's preview redrawn after every change, default buttons, "Show preview"
// and the help text. A cancelled dialog puts the whole record back.
#include "ui/SettingsDialog.h"

#include <commctrl.h>

#include "engine/Settings.h"
#include "host/InstanceData.h"
#include "ui/ConfigProc.h"
#include "ui/HelpCommand.h"

namespace {

struct SettingControls {
    const SettingInfo& setting;
    int32_t InstanceData::*field;
    int slider;
    int valueBox;
    int resetButton;
};

// Top to bottom, as the dialog shows them.
const SettingControls settingControls[3] = {
    {boostSetting, &InstanceData::boost, TQ_BOOST_SLIDER, TQ_BOOST_VALUE_BOX, TQ_BOOST_RESET},
    {colourWeightingSetting, &InstanceData::colourWeighting, TQ_COLOUR_WEIGHTING_SLIDER,
     TQ_COLOUR_WEIGHTING_VALUE_BOX, TQ_COLOUR_WEIGHTING_RESET},
    {focusSetting, &InstanceData::focus, TQ_FOCUS_SLIDER, TQ_FOCUS_VALUE_BOX, TQ_FOCUS_RESET},
};

// Only a script line can store a negative setting; it is shown with its
// minus sign rather than as a huge unsigned number.
void showValue(HWND dialog, int valueBox, int32_t value) {
    SetDlgItemInt(dialog, valueBox, static_cast<UINT>(value), TRUE);
}

int32_t sliderPosition(HWND dialog, int slider) {
    return static_cast<int32_t>(SendMessageA(GetDlgItem(dialog, slider), TBM_GETPOS, 0, 0));
}

void moveSlider(HWND dialog, int slider, int32_t position) {
    SendMessageA(GetDlgItem(dialog, slider), TBM_SETPOS, TRUE, position);
}

// A host may open the dialog without a preview; the settings are then
// edited all the same, with nothing to redraw.
void redoFrame(InstanceData& record) {
    if (record.preview) record.preview->RedoFrame();
}

void initDialog(HWND dialog, InstanceData& record) {
    for (const SettingControls& c : settingControls) {
        HWND slider = GetDlgItem(dialog, c.slider);
        SendMessageA(slider, TBM_SETRANGE, TRUE, MAKELONG(c.setting.minimum, c.setting.maximum));
        SendMessageA(slider, TBM_SETTICFREQ, 10, 0);
        SendMessageA(slider, TBM_SETPOS, TRUE, record.*c.field);
        showValue(dialog, c.valueBox, record.*c.field);
    }
    if (record.preview) record.preview->InitButton(GetDlgItem(dialog, TQ_SHOW_PREVIEW_BUTTON));
}

// Any slider event: every box shows its slider, and the record and preview
// follow only when a position actually changed (drags end with an event
// that changes nothing).
void sliderMoved(HWND dialog, InstanceData& record) {
    int32_t positions[3];
    for (int i = 0; i < 3; ++i) {
        positions[i] = sliderPosition(dialog, settingControls[i].slider);
        showValue(dialog, settingControls[i].valueBox, positions[i]);
    }
    bool changed = false;
    for (int i = 0; i < 3; ++i) changed |= positions[i] != record.*settingControls[i].field;
    if (!changed) return;
    for (int i = 0; i < 3; ++i) record.*settingControls[i].field = positions[i];
    redoFrame(record);
}

void resetSetting(HWND dialog, InstanceData& record, const SettingControls& c) {
    moveSlider(dialog, c.slider, c.setting.defaultValue);
    showValue(dialog, c.valueBox, c.setting.defaultValue);
    record.*c.field = c.setting.defaultValue;
    redoFrame(record);
}

// This module's own handle, whichever file of it the host loaded.
HMODULE thisModule() {
    HMODULE module = nullptr;
    const auto address = reinterpret_cast<LPCSTR>(reinterpret_cast<const void*>(&thisModule));
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            address, &module))
        return nullptr;
    return module;
}

// Opens Tonquill.txt, beside the module file itself, in Notepad: the help
// text travels with each module, in whichever folder the host loads it from.
// A path that does not fit its buffer, or has no file-name part, leaves
// the action with nothing to open: it then does nothing.
void openHelp() {
    char a[helpBufferSize] = {};
    char b[helpBufferSize] = {};
    char* filePart = nullptr;
    const HMODULE module = thisModule();
    if (!module) return;
    const DWORD moduleLength = GetModuleFileNameA(module, a, helpBufferSize - 1);
    if (moduleLength == 0 || moduleLength >= helpBufferSize - 1) return;  // failed or cut short
    const DWORD fullLength = GetFullPathNameA(a, helpBufferSize - 1, b, &filePart);
    if (fullLength == 0 || fullLength >= helpBufferSize - 1) return;
    if (!composeHelpCommand(b, filePart, b, a)) return;
    OutputDebugStringA(b);
    OutputDebugStringA("\n");
    WinExec(a, SW_SHOW);
}

INT_PTR command(HWND dialog, InstanceData* record, int id) {
    switch (id) {
    case IDOK:
        EndDialog(dialog, 0);
        return TRUE;
    case IDCANCEL:
        EndDialog(dialog, 1);
        return TRUE;
    case TQ_SHOW_PREVIEW_BUTTON:
        if (record && record->preview) record->preview->Toggle(dialog);
        return FALSE;
    case TQ_HELP_BUTTON:
        openHelp();
        return TRUE;
    }
    for (const SettingControls& c : settingControls) {
        if (id != c.resetButton) continue;
        if (record) resetSetting(dialog, *record, c);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

INT_PTR CALLBACK settingsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // The record's address lives in the dialog's user data slot from the
    // initialisation message on; before it the slot holds null.
    InstanceData* record = reinterpret_cast<InstanceData*>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        record = reinterpret_cast<InstanceData*>(lParam);
        if (record) initDialog(dialog, *record);
        return TRUE;
    case WM_HSCROLL:
        if (record) sliderMoved(dialog, *record);
        return FALSE;
    case WM_COMMAND:
        return command(dialog, record, LOWORD(wParam));
    }
    return FALSE;
}

int TQ_CDECL settingsConfigProc(FilterActivation* fa, const FilterFunctions*, HostWindow owner) {
    InstanceData& record = instanceOf(fa);
    const InstanceData snapshot = record;
    record.preview = fa->ifp;
    const INT_PTR result = DialogBoxParamA(fa->filter->module->hInstModule,
                                           MAKEINTRESOURCEA(TQ_SETTINGS_DIALOG), owner,
                                           settingsDlgProc, reinterpret_cast<LPARAM>(&record));
    if (result == 0) return 0;
    // Cancelled, or the dialog could not be created (-1): the record as it was.
    record = snapshot;
    return 1;
}
