// Replays a script call on a module's script object the way the host's
// interpreter does: find the function by name, check its argument list, and
// pass the arguments as an array of integer script values.
#pragma once

#include <cstdint>
#include <cstring>

#include "host/HostInterface.h"

// Calls `name` with `count` integers (at most 8); `argList` is the argument
// list the function must declare. Returns null on success, otherwise what
// went wrong.
inline const char* replayScriptCall(const CScriptObject* object, FilterActivation& fa,
                                    const char* name, const char* argList, const int32_t* values,
                                    int count) {
    if (!object || !object->func_list) return "the definition has no script functions";
    if (count < 0 || count > 8) return "too many script arguments";
    const ScriptFunctionDef* def = object->func_list;
    while (def->name && std::strcmp(def->name, name) != 0) ++def;
    if (!def->name) return "the script function is not in the table";
    if (!def->arg_list || std::strcmp(def->arg_list, argList) != 0)
        return "the script function declares another argument list";
    if (!def->func_ptr) return "the script function has no code";
    CScriptValue argv[8];
    for (int i = 0; i < count; ++i) {
        argv[i].type = scriptValueInt;
        argv[i].thisPtr = nullptr;
        argv[i].u.i = values[i];
        argv[i].lpVoid = nullptr;
    }
    def->func_ptr(nullptr, &fa, argv, count);
    return nullptr;
}
