// On Windows the command loads Tonquill.vdf from its own folder, as the host
// loads a plug-in, and finds the entry points by their exported names.
#include "cli/ModuleLoader.h"

#include <windows.h>

namespace {

// GetProcAddress gives a generic pointer; the entry points' own types are
// known from the host's interface. The cast goes through void* to say so.
template <class Function>
Function entryPoint(HMODULE library, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

std::string moduleBesideProgram() {
    char path[MAX_PATH * 2] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, static_cast<DWORD>(sizeof path));
    std::string folder(path, length < sizeof path ? length : 0);
    const size_t slash = folder.find_last_of("\\/");
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    return folder + "Tonquill.vdf";
}

}  // namespace

ModuleLoader::~ModuleLoader() {
    if (entryPoints_.handle) FreeLibrary(reinterpret_cast<HMODULE>(entryPoints_.handle));
}

bool ModuleLoader::open(std::string& error) {
    const std::string path = moduleBesideProgram();
    HMODULE library = LoadLibraryA(path.c_str());
    if (!library) {
        error = "cannot load the filter module " + path + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    entryPoints_.handle = reinterpret_cast<HostModuleHandle>(library);
    entryPoints_.init = entryPoint<FilterModuleInitProc>(library, "VirtualdubFilterModuleInit2");
    entryPoints_.deinit = entryPoint<FilterModuleDeinitProc>(library, "VirtualdubFilterModuleDeinit");
    if (!entryPoints_.init || !entryPoints_.deinit) {
        error = path + " does not export the filter module's entry points";
        return false;
    }
    return true;
}
