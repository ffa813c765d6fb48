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

// The machine that a module file's headers name (IMAGE_FILE_MACHINE_I386,
// _AMD64, ...), or 0 when the file cannot be read or is no PE file; LoadLibrary
// then says what is wrong with it.
WORD fileMachine(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    IMAGE_DOS_HEADER dos{};
    struct {
        DWORD signature;
        WORD machine;
    } pe{};
    DWORD read = 0;
    bool ok = ReadFile(file, &dos, sizeof dos, &read, nullptr) && read == sizeof dos &&
              dos.e_magic == IMAGE_DOS_SIGNATURE && dos.e_lfanew > 0 &&
              SetFilePointer(file, dos.e_lfanew, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
              ReadFile(file, &pe, 6, &read, nullptr) && read == 6 && pe.signature == IMAGE_NT_SIGNATURE;
    CloseHandle(file);
    return ok ? pe.machine : 0;
}

const char* machineBits(WORD machine) {
    switch (machine) {
    case IMAGE_FILE_MACHINE_I386: return "32-bit";
    case IMAGE_FILE_MACHINE_AMD64: return "64-bit";
    }
    return nullptr;
}

#if defined(_WIN64)
constexpr WORD thisMachine = IMAGE_FILE_MACHINE_AMD64;
#else
constexpr WORD thisMachine = IMAGE_FILE_MACHINE_I386;
#endif

}  // namespace

ModuleFile::~ModuleFile() {
    if (entryPoints_.handle) FreeLibrary(reinterpret_cast<HMODULE>(entryPoints_.handle));
}

bool ModuleFile::open(const std::string& requested, std::string& error) {
    const std::string path = requested.empty() ? moduleBesideProgram() : requested;
    // A module of the other bitness is refused by name before loading, as
    // the hosts refuse one, rather than by LoadLibrary's bare error number.
    const WORD machine = fileMachine(path);
    if (machine != 0 && machine != thisMachine && machineBits(machine)) {
        error = "cannot load the filter module " + path + ": it is a " + machineBits(machine) +
                " module, and this program is " + machineBits(thisMachine) + "; use the " +
                machineBits(thisMachine) + " Tonquill.vdf";
        return false;
    }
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
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const auto* q = static_cast<const uint8_t*>(p);
    return q >= base && q < base + nt->OptionalHeader.SizeOfImage;
}
