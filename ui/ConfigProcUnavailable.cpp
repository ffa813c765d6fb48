// PLACEHOLDER until the settings dialog lands: the configuration callback
// leaves the record as it was and reports a cancelled dialog.
#include "ui/ConfigProc.h"

int TQ_CDECL configProc(FilterActivation*, const FilterFunctions*, HostWindow) {
    return 1;
}
