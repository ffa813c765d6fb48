// Runs `body` on a new thread and waits for it, so that the module's
// per-thread noise source makes its first draw there. The Windows test
// programs are built with the compiler's win32 thread model, which has no
// std::thread; they start the thread through the system instead.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#else
#include <thread>
#endif

template <class Body>
void onFreshThread(Body body) {
#ifdef _WIN32
    struct Start {
        static DWORD WINAPI run(LPVOID context) {
            (*static_cast<Body*>(context))();
            return 0;
        }
    };
    HANDLE thread = CreateThread(nullptr, 0, &Start::run, &body, 0, nullptr);
    if (!thread) {
        std::fprintf(stderr, "cannot start a thread (error %lu)\n", GetLastError());
        std::abort();
    }
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
#else
    std::thread thread(body);
    thread.join();
#endif
}
