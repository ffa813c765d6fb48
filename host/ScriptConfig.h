// The script line that saves an instance's settings in the host's scripts,
// and the script function "Config" that restores them when the host replays
// that line.
#pragma once

#include "host/HostInterface.h"

// Formats "Config(boost, colourWeighting, focus)" into `buffer`, writing at
// most `length` bytes (a shorter buffer gets a cut, terminated line; length
// 0 or less writes nothing). Always returns true.
bool TQ_CDECL scriptLineProc(FilterActivation* fa, const FilterFunctions* ff, char* buffer,
                             int length);

// "Config" with argument list "0iii": copies the three integers into the
// record as they are, with no range check.
void TQ_CDECL configScriptFunction(IScriptInterpreter* interpreter, void* activation,
                                   CScriptValue* argv, int argc);

extern CScriptObject scriptObject;
