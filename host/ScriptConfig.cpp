#include "host/ScriptConfig.h"

#include <cstdio>

#include "host/InstanceData.h"

namespace {

ScriptFunctionDef scriptFunctions[] = {
    {configScriptFunction, "Config", "0iii"},
    {nullptr, nullptr, nullptr},
};

}  // namespace

CScriptObject scriptObject = {nullptr, scriptFunctions, nullptr};

bool TQ_CDECL scriptLineProc(FilterActivation* fa, const FilterFunctions*, char* buffer, int length) {
    if (length <= 0) return true;  // no room even for the terminator
    const InstanceData& mfd = instanceOf(fa);
    std::snprintf(buffer, static_cast<size_t>(length), "Config(%d, %d, %d)",
                  static_cast<int>(mfd.boost), static_cast<int>(mfd.colourWeighting),
                  static_cast<int>(mfd.focus));
    return true;
}

void TQ_CDECL configScriptFunction(IScriptInterpreter*, void* activation, CScriptValue* argv, int) {
    InstanceData& mfd = instanceOf(static_cast<FilterActivation*>(activation));
    mfd.boost = argv[0].u.i;
    mfd.colourWeighting = argv[1].u.i;
    mfd.focus = argv[2].u.i;
}
