// Finds the module's two entry points: linked into the command natively,
// looked up in Tonquill.vdf beside the program on Windows.
#pragma once

#include <string>

#include "cli/FilterHost.h"

class ModuleLoader {
public:
    ModuleLoader() = default;
    ~ModuleLoader();  // releases the module, if it was loaded from a file
    ModuleLoader(const ModuleLoader&) = delete;
    ModuleLoader& operator=(const ModuleLoader&) = delete;

    bool open(std::string& error);
    const ModuleEntryPoints& entryPoints() const { return entryPoints_; }

private:
    ModuleEntryPoints entryPoints_;
};
