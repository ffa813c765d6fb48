// The configuration callback that the filter definition names.
#pragma once

#include "host/HostInterface.h"

// Runs the settings dialog on the live record: 0 when the user pressed "OK",
// 1 otherwise, with the record put back as it was.
int TQ_CDECL settingsConfigProc(FilterActivation* fa, const FilterFunctions* ff, HostWindow owner);
