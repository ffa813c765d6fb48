// The command line that opens the help text: "Notepad " and the path of
// Tonquill.txt in the folder that the module itself was loaded from, the
// 32-bit or the 64-bit one, wherever the host keeps it. Pure, so that it is
// tested without starting Notepad.
#pragma once

#include <cstddef>

// Both buffers of the help action hold 255 characters and a terminator.
constexpr std::size_t helpBufferSize = 256;

// `fullPath` is the module file's full path, `filePart` the start of its
// file-name part within it (null when it has none). Writes the help file's
// path into `helpPath` and "Notepad " followed by it into `commandLine`, and
// returns true. When there is no file-name part, or the help path or the
// command line would not fit its buffer, returns false and writes nothing.
// `fullPath` may be the same buffer as `helpPath`.
bool composeHelpCommand(const char* fullPath, const char* filePart,
                        char (&helpPath)[helpBufferSize], char (&commandLine)[helpBufferSize]);
