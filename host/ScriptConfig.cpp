/*
 * Saves an instance's three settings in the host's scripts and restores them. scriptLineProc
 * writes them as a Config call, and configScriptFunction, which scriptObject registers under that
 * name, reads them back into the same record.
 */
#include "host/ScriptConfig.h"

#include <cstdio>

#include "host/InstanceData.h"

namespace {

// The all-null entry ends the list.
ScriptFunctionDef scriptFunctions[] = {
    {configScriptFunction, "Config", "0iii"},
    {nullptr, nullptr, nullptr},
};

}  // namespace

CScriptObject scriptObject = {nullptr, scriptFunctions, nullptr};

bool TQ_CDECL scriptLineProc(FilterActivation* fa, const FilterFunctions*, char* buffer, int length) {
    if (length <= 0) return true;  // no room even for the terminator
    // This is the record that configScriptFunction fills, so a saved line replays to the same
    // three values.
    const InstanceData& record = instanceOf(fa);
    std::snprintf(buffer, static_cast<size_t>(length), "Config(%d, %d, %d)",
                  static_cast<int>(record.boost), static_cast<int>(record.colourWeighting),
                  static_cast<int>(record.focus));
    return true;
}

void TQ_CDECL configScriptFunction(IScriptInterpreter*, void* activation, CScriptValue* argv, int) {
    InstanceData& record = instanceOf(static_cast<FilterActivation*>(activation));
    // argv holds the three integers in the order scriptLineProc wrote them: boost,
    // colourWeighting, focus.
    record.boost = argv[0].u.i;
    record.colourWeighting = argv[1].u.i;
    record.focus = argv[2].u.i;
}
