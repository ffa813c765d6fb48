// GoogleTest's port for the Windows test programs. They are built with the
// compiler's win32 thread model, which has no std::mutex or
// std::condition_variable; GoogleTest's own Windows primitives cover the
// rest, and its one notification is made here from a system event. This
// header stands in for GoogleTest's empty customisation header of the
// same name.
#pragma once

#include <windows.h>

namespace testing {
namespace internal {

// Lets threads that GoogleTest starts wait until their controller says go.
class Notification {
public:
    Notification() : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~Notification() { CloseHandle(event_); }
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    void Notify() { SetEvent(event_); }
    void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

private:
    HANDLE event_;
};

}  // namespace internal
}  // namespace testing

#define GTEST_HAS_NOTIFICATION_ 1
