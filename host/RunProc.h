// The run callback: the road of every frame. Defined where the module is
// assembled (host/FilterModule.cpp), the one place that joins it to the
// engine.
#pragma once

#include "host/HostInterface.h"

// Corrects `src` into `dst` with the instance's settings; always returns 0.
int TQ_CDECL runProc(const FilterActivation* fa, const FilterFunctions* ff);
