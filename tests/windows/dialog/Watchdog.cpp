// Ends a test program that has run for too long, whatever it is waiting for.
#include "Watchdog.h"

#include <windows.h>

#include <cstdio>

#include <gtest/gtest.h>

namespace dialogtest {

namespace {

DWORD WINAPI endAfter(LPVOID seconds) {
    Sleep(static_cast<DWORD>(reinterpret_cast<UINT_PTR>(seconds)) * 1000);
    const ::testing::TestInfo* running = ::testing::UnitTest::GetInstance()->current_test_info();
    std::printf("[%s] timed out: the test did not finish\n", running ? running->name() : "no test running");
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 3);
    return 0;
}

}  // namespace

void startWatchdog(unsigned seconds) {
    HANDLE thread = CreateThread(nullptr, 0, endAfter,
                                 reinterpret_cast<LPVOID>(static_cast<UINT_PTR>(seconds)), 0, nullptr);
    if (thread) CloseHandle(thread);
}

}  // namespace dialogtest
