// The configuration callback of the native build, which has no dialog
// manager: it reports a cancelled dialog and leaves the record as it was.
// The Windows module uses the settings dialog (ui/SettingsDialog.cpp).
#include "ui/ConfigProc.h"

int TQ_CDECL settingsConfigProc(FilterActivation*, const FilterFunctions*, HostWindow) {
    return 1;
}
