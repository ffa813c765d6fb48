// Lifecycle callbacks of an instance: initialisation, start/end of a run and
// the (empty) settings summary.
#include "host/InstanceData.h"

#include "engine/Settings.h"

int TQ_CDECL initProc(FilterActivation* fa, const FilterFunctions*) {
    InstanceData& mfd = instanceOf(fa);
    mfd.boost = boostSetting.defaultValue;
    mfd.colourWeighting = colourWeightingSetting.defaultValue;
    mfd.focus = focusSetting.defaultValue;
    return 0;
}

int TQ_CDECL startEndProc(FilterActivation*, const FilterFunctions*) {
    return 0;
}

void TQ_CDECL stringProc(const FilterActivation*, const FilterFunctions*, char*) {
}
