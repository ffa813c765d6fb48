// The settings dialog of the Windows module: the procedure of dialog
// TQ_SETTINGS_DIALOG (ui/Tonquill.rc). The configuration callback is in
// ui/ConfigProc.h.
#pragma once

#include <windows.h>

#include "ui/DialogIds.h"

// The dialog procedure; its initial parameter is the live InstanceData's address.
INT_PTR CALLBACK settingsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
