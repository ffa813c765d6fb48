// On Windows the module is a DLL, loaded as the host loads a plug-in.
#include "hostkit/ModuleFile.h"

#include <windows.h>

#include <cstdint>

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

ModuleFile::~ModuleFile() {
    if (entryPoints_.handle) FreeLibrary(reinterpret_cast<HMODULE>(entryPoints_.handle));
}

bool ModuleFile::open(const std::string& requested, std::string& error) {
    const std::string path = requested.empty() ? moduleBesideProgram() : requested;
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

bool ModuleFile::contains(const void* p) const {
    if (!entryPoints_.handle) return false;
    const auto* base = reinterpret_cast<const uint8_t*>(entryPoints_.handle);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const auto* q = static_cast<const uint8_t*>(p);
    return q >= base && q < base + nt->OptionalHeader.SizeOfImage;
}
