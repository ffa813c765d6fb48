// Builds the help file's path and the command line that opens it.
#include "ui/HelpCommand.h"

#include <cstring>

namespace {
constexpr char helpFileName[] = "Tonquill.txt";
constexpr char editorCommand[] = "Notepad ";
}  // namespace

bool composeHelpCommand(const char* fullPath, const char* filePart,
                        char (&helpPath)[helpBufferSize], char (&commandLine)[helpBufferSize]) {
    if (!fullPath || !filePart || filePart < fullPath) return false;
    const std::size_t folderLength = static_cast<std::size_t>(filePart - fullPath);
    if (folderLength >= helpBufferSize || std::memchr(fullPath, '\0', folderLength)) return false;

    const std::size_t pathLength = folderLength + (sizeof helpFileName - 1);
    const std::size_t commandLength = (sizeof editorCommand - 1) + pathLength;
    if (pathLength >= helpBufferSize || commandLength >= helpBufferSize) return false;

    // The folder stays in place when helpPath is the buffer that holds fullPath.
    std::memmove(helpPath, fullPath, folderLength);
    std::memcpy(helpPath + folderLength, helpFileName, sizeof helpFileName);
    std::memcpy(commandLine, editorCommand, sizeof editorCommand - 1);
    std::memcpy(commandLine + (sizeof editorCommand - 1), helpPath, pathLength + 1);
    return true;
}
