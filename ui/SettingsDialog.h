// The settings dialog of the Windows module: dialog 101 of ui/Tonquill.rc
// and its procedure. The configuration callback is in ui/ConfigProc.h.
#pragma once

#include <windows.h>

// Control ids of dialog 101 that the code addresses.
enum SettingsDialogControl : int {
    showPreviewButton = 3,
    helpButton = 9,
    boostResetButton = 1003,
    colourWeightingResetButton = 1004,
    focusResetButton = 1005,
    boostSlider = 1006,
    colourWeightingSlider = 1007,
    focusSlider = 1008,
    boostValueBox = 1013,
    colourWeightingValueBox = 1014,
    focusValueBox = 1015,
};

constexpr int settingsDialogId = 101;
constexpr int makerIconId = 102;

// The dialog procedure; its initial parameter is the live InstanceData's address.
INT_PTR CALLBACK settingsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
