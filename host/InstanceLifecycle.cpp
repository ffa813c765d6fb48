// Lifecycle callbacks of an instance that need nothing of the engine: the
// start and end of a run and the (empty) settings summary. A fresh
// instance's settings are set where the module is assembled
// (host/FilterModule.cpp).
#include "host/InstanceData.h"

int TQ_CDECL startEndProc(FilterActivation*, const FilterFunctions*) {
    return 0;
}

void TQ_CDECL stringProc(const FilterActivation*, const FilterFunctions*, char*) {
}
