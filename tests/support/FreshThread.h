// Runs `body` on a new thread, so that the module's per-thread noise source
// starts from its first draw. Returns false if the thread could not run.
#pragma once

#include <windows.h>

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
