// Where a stand-in host finds the module's two entry points: natively the
// module's code is linked into the program; on Windows Tonquill.vdf is loaded
// with LoadLibrary and the entry points are looked up by their exported
// names, as the host does.
#pragma once

#include <string>

#include "host/HostInterface.h"

struct ModuleEntryPoints {
    FilterModuleInitProc init = nullptr;
    FilterModuleDeinitProc deinit = nullptr;
    HostModuleHandle handle = nullptr;  // the module's instance handle, if it has one
};

class ModuleFile {
public:
    ModuleFile() = default;
    ~ModuleFile();  // releases a loaded library
    ModuleFile(const ModuleFile&) = delete;
    ModuleFile& operator=(const ModuleFile&) = delete;

    // On Windows `path` names the library (empty: Tonquill.vdf beside this
    // program); natively it is not used.
    bool open(const std::string& path, std::string& error);
    const ModuleEntryPoints& entryPoints() const { return entryPoints_; }
    // Whether `p` points into the loaded library's image (false natively).
    bool contains(const void* p) const;

private:
    ModuleEntryPoints entryPoints_;
};
