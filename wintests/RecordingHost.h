// The host's side for the Windows test hosts: loads Tonquill.vdf by name,
// finds its two entry points, and offers a FilterFunctions table whose
// addFilter keeps a copy of the definition as a host does (returning the
// copy as the handle) and whose other operations record how they were called.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "host/HostInterface.h"

struct RecordingHost {
    FilterModule module{};
    int addCalls = 0;
    FilterModule* addedModule = nullptr;
    FilterDefinition* addedDefinition = nullptr;  // the module's own record
    int addedSize = 0;
    FilterDefinition received{};    // its bytes as addFilter received them
    FilterDefinition registered{};  // the host's copy, whose address is the handle
    bool refuse = false;
    std::vector<FilterDefinition*> removed;
    int otherCalls = 0;             // operations the module has no reason to call
    FilterFunctions functions{addFilter, removeFilter, isFPUEnabled, isMMXEnabled, initVTables};

    static RecordingHost& instance() {
        static RecordingHost host;
        return host;
    }

private:
    static FilterDefinition* __cdecl addFilter(FilterModule* m, FilterDefinition* fd, int size) {
        RecordingHost& h = instance();
        ++h.addCalls;
        h.addedModule = m;
        h.addedDefinition = fd;
        h.addedSize = size;
        std::memcpy(&h.received, fd, sizeof h.received);
        if (h.refuse) return nullptr;
        h.registered = h.received;
        h.registered.module = m;
        return &h.registered;
    }
    static void __cdecl removeFilter(FilterDefinition* fd) { instance().removed.push_back(fd); }
    static bool __cdecl isFPUEnabled() { ++instance().otherCalls; return true; }
    static bool __cdecl isMMXEnabled() { ++instance().otherCalls; return true; }
    static void __cdecl initVTables(void*) { ++instance().otherCalls; }
};

struct LoadedModule {
    HMODULE handle = nullptr;
    FilterModuleInitProc init = nullptr;
    FilterModuleDeinitProc deinit = nullptr;

    // Loads the module as the host does, from the program's folder. Reports
    // what failed on stderr.
    bool load(const char* fileName) {
        handle = LoadLibraryA(fileName);
        if (!handle) {
            std::fprintf(stderr, "FAIL: LoadLibrary(\"%s\") failed, error %lu\n", fileName, GetLastError());
            return false;
        }
        init = reinterpret_cast<FilterModuleInitProc>(
            reinterpret_cast<void*>(GetProcAddress(handle, "VirtualdubFilterModuleInit2")));
        deinit = reinterpret_cast<FilterModuleDeinitProc>(
            reinterpret_cast<void*>(GetProcAddress(handle, "VirtualdubFilterModuleDeinit")));
        if (!init || !deinit) {
            std::fprintf(stderr, "FAIL: %s lacks an entry point (init %p, deinit %p)\n", fileName,
                         reinterpret_cast<void*>(init), reinterpret_cast<void*>(deinit));
            return false;
        }
        return true;
    }

    // Whether `p` points into the loaded module's image.
    bool contains(const void* p) const {
        const auto* base = reinterpret_cast<const uint8_t*>(handle);
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
        const auto* q = static_cast<const uint8_t*>(p);
        return q >= base && q < base + nt->OptionalHeader.SizeOfImage;
    }
};

// Runs `body` on a new thread, so that the module's per-thread noise source
// starts from its first draw. Returns false if the thread could not run.
template <class Body>
bool runOnFreshThread(Body& body) {
    struct Start {
        static DWORD WINAPI run(LPVOID context) {
            (*static_cast<Body*>(context))();
            return 0;
        }
    };
    HANDLE thread = CreateThread(nullptr, 0, &Start::run, &body, 0, nullptr);
    if (!thread) return false;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return true;
}
