// The module through a long session under Wine, as a host keeps it for
// hours: a thousand frames, a few hundred slider events in one open dialog,
// and the dialog opened and closed fifty times. The process's handles,
// window-system objects, heap and memory are counted after a warm-up and
// after each run; none may grow with the number of frames or events.
//
//   long_session_test [handle|gdi|window|heap]
//       leaks one such thing per frame, slider round or dialog, on purpose:
//       to show that the counting catches it (the run must then fail)
#include <windows.h>
#include <commctrl.h>
#include <psapi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Watchdog.h"
#include "DialogDriver.h"
#include "TestHost.h"
#include "hostkit/HostBitmap.h"
#include "hostkit/SyntheticFrames.h"
#include "ui/DialogIds.h"

using namespace dialogtest;

namespace {

enum : int { boostSlider = TQ_BOOST_SLIDER, colourSlider = TQ_COLOUR_WEIGHTING_SLIDER, focusSlider = TQ_FOCUS_SLIDER };

std::string leakOnPurpose;  // what to leak, or empty
char* volatile lastLeaked = nullptr;

void leakIf(const char* what) {
    if (leakOnPurpose != what) return;
    if (leakOnPurpose == "handle") CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (leakOnPurpose == "gdi") CreateSolidBrush(RGB(1, 2, 3));
    if (leakOnPurpose == "window") CreateWindowA("STATIC", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (leakOnPurpose == "heap") lastLeaked = new char[64];
}

std::string countedBy;  // how each count was taken, for the report

// Kernel handles open in the process. Under Wine GetProcessHandleCount may
// report nothing; the handle values are then tried one by one.
DWORD handleCount() {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) {
        countedBy = "handles by GetProcessHandleCount";
        return count;
    }
    countedBy = "handles by trying each value";
    // Wine gives out the lowest free value: the table ends at the first long gap.
    count = 0;
    for (UINT_PTR value = 4, gap = 0; value < 0x40000 && gap < 256; value += 4) {
        DWORD flags = 0;
        const bool open = GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) != 0;
        count += open;
        gap = open ? 0 : gap + 1;
    }
    return count;
}

// GDI objects. Wine's GetGuiResources is a stub that returns 0; there the
// handle table is walked by index, which Wine accepts as a handle.
DWORD gdiObjectCount() {
    SetLastError(0);
    const DWORD count = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    if (count > 0 || GetLastError() != ERROR_CALL_NOT_IMPLEMENTED) {
        countedBy += ", GDI objects by GetGuiResources";
        return count;
    }
    countedBy += ", GDI objects by walking the handle table";
    DWORD walked = 0;
    for (UINT_PTR index = 1; index < 0x10000; ++index)
        walked += GetObjectType(reinterpret_cast<HGDIOBJ>(index)) != 0;
    return walked;
}

BOOL CALLBACK countWindow(HWND window, LPARAM count) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId()) return TRUE;
    ++*reinterpret_cast<DWORD*>(count);
    EnumChildWindows(window, countWindow, count);
    return TRUE;
}

// USER objects; where GetGuiResources is a stub, the process's windows
// (top-level and children), the kind of USER object a dialog leaves behind.
DWORD userObjectCount() {
    SetLastError(0);
    const DWORD count = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
    if (count > 0 || GetLastError() != ERROR_CALL_NOT_IMPLEMENTED) {
        countedBy += ", USER objects by GetGuiResources";
        return count;
    }
    countedBy += ", USER objects as windows";
    DWORD windows = 0;
    EnumWindows(countWindow, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

// Bytes allocated and not freed in all the process's heaps (the module's
// C run time allocates from one of them).
SIZE_T heapBytesInUse() {
    HANDLE heaps[64];
    const DWORD n = GetProcessHeaps(64, heaps);
    SIZE_T total = 0;
    for (DWORD i = 0; i < n && i < 64; ++i) {
        if (!HeapLock(heaps[i])) continue;
        PROCESS_HEAP_ENTRY entry;
        entry.lpData = nullptr;
        while (HeapWalk(heaps[i], &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) total += entry.cbData;
        HeapUnlock(heaps[i]);
    }
    return total;
}

// Private memory committed: Wine reports no PrivateUsage, so the address
// space is walked, as that counter would count it.
SIZE_T privateCommitted() {
    SIZE_T total = 0;
    MEMORY_BASIC_INFORMATION region;
    for (const char* p = nullptr; VirtualQuery(p, &region, sizeof region) == sizeof region;) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        if (next <= p) break;
        p = next;
    }
    return total;
}

struct Usage {
    DWORD handles = 0, gdiObjects = 0, userObjects = 0;
    SIZE_T heapBytes = 0, privateBytes = 0, workingSet = 0;
};

Usage measure() {
    Usage u;
    u.handles = handleCount();
    u.gdiObjects = gdiObjectCount();
    u.userObjects = userObjectCount();
    u.heapBytes = heapBytesInUse();
    PROCESS_MEMORY_COUNTERS_EX memory = {};
    memory.cb = sizeof memory;
    if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                             sizeof memory)) {
        u.privateBytes = memory.PrivateUsage;
        u.workingSet = memory.WorkingSetSize;
    }
    if (u.privateBytes == 0) u.privateBytes = privateCommitted();
    return u;
}

// Growth beyond a small constant: what a leak of one object, or a few
// dozen bytes, per frame or event amounts to over hundreds of them.
void checkSteady(const char* what, int count, const Usage& before, const Usage& after) {
    std::printf("%-26s handles %lu -> %lu, GDI %lu -> %lu, USER %lu -> %lu, heap %lu -> %lu, "
                "private %lu -> %lu kB, working set %lu -> %lu kB\n",
                what, before.handles, after.handles, before.gdiObjects, after.gdiObjects, before.userObjects,
                after.userObjects, static_cast<unsigned long>(before.heapBytes),
                static_cast<unsigned long>(after.heapBytes), static_cast<unsigned long>(before.privateBytes >> 10),
                static_cast<unsigned long>(after.privateBytes >> 10),
                static_cast<unsigned long>(before.workingSet >> 10),
                static_cast<unsigned long>(after.workingSet >> 10));
    std::fflush(stdout);
    const auto grew = [&](const char* counter, SIZE_T from, SIZE_T to, SIZE_T slack) {
        if (to > from + slack)
            ADD_FAILURE() << (std::string(counter) + " grew by " + std::to_string(to - from) + " over " +
                                         std::to_string(count) + " " + what);
    };
    grew("the handle count", before.handles, after.handles, 4);
    grew("the GDI object count", before.gdiObjects, after.gdiObjects, 4);
    grew("the USER object count", before.userObjects, after.userObjects, 4);
    grew("the heap in use", before.heapBytes, after.heapBytes, 16 * 1024);
    grew("the private memory", before.privateBytes, after.privateBytes, 512 * 1024);
    grew("the working set", before.workingSet, after.workingSet, 1024 * 1024);
}

// A preview that only counts, so that the test itself keeps no record per event.
class CountingPreview : public RecordingPreview {
public:
    int redraws = 0;
    void RedoFrame() override { ++redraws; }
};

// ---------------------------------------------------------------------------

void runFrames(StandInHost& host, int frames) {
    const int32_t w = 320, h = 240, pitch = w * 4;
    std::vector<uint8_t> in(static_cast<size_t>(pitch) * h), out(in.size());
    fillNaturalFrame(in.data(), w, h, pitch, 17u);
    HostBitmap src(in.data(), w, h, pitch), dst(out.data(), w, h, pitch);
    FilterInstance instance(host);
    patternedInstance(instance, 120, 150, 150);
    std::string error;
    EXPECT_TRUE(instance.start(error));
    for (int i = 0; i < frames; ++i) {
        // A different picture now and then: the levels move as in a clip.
        if (i % 50 == 0) fillNaturalFrame(in.data(), w, h, pitch, 17u + i);
        EXPECT_EQ(instance.run(src, dst), 0);
        leakIf("handle");
        leakIf("heap");
    }
    EXPECT_TRUE(instance.end(error));
}

void thousandFrames(StandInHost& host) {
    SCOPED_TRACE("frames");
    runFrames(host, 50);
    const Usage before = measure();
    runFrames(host, 1000);
    checkSteady("frames", 1000, before, measure());
}

// Ten slider keys, pressed and let go: each press moves a slider (an event
// that stores and redraws), each release ends the move (another event).
void pressSliderKeys(HWND dialog, int round) {
    static const int sliders[] = {boostSlider, colourSlider, focusSlider};
    static const UINT keys[] = {VK_RIGHT, VK_LEFT, VK_PRIOR, VK_NEXT};
    leakIf("gdi");
    for (int i = 0; i < 10; ++i) pressKey(control(dialog, sliders[(round + i) % 3]), keys[(round * 10 + i) % 4]);
}

void sliderEvents(StandInHost& host, HWND owner) {
    SCOPED_TRACE("slider events");
    const int rounds = 30;  // 300 keys, 600 slider events
    FilterInstance instance(host);
    patternedInstance(instance, 150, 150, 150);
    CountingPreview preview;
    Usage before;
    std::vector<Step> steps;
    for (int round = 0; round < 3; ++round) steps.push_back([round](HWND dialog) { pressSliderKeys(dialog, round); });
    steps.push_back([&](HWND) { before = measure(); });
    for (int round = 0; round < rounds; ++round)
        steps.push_back([round](HWND dialog) { pressSliderKeys(dialog, round + 3); });
    steps.push_back([&](HWND) { checkSteady("slider keys", rounds * 10, before, measure()); });
    steps.push_back([](HWND dialog) { click(dialog, IDOK); });
    const DialogRun run = runDialog(host, instance, &preview, owner, steps);
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(preview.redraws >= rounds * 10);
}

void openAndClose(StandInHost& host, HWND owner, int times) {
    for (int i = 0; i < times; ++i) {
        FilterInstance instance(host);
        patternedInstance(instance, 150, 150, 150);
        CountingPreview preview;
        const bool cancel = i % 2 != 0;
        const DialogRun run = runDialog(host, instance, &preview, owner, {
            [i](HWND dialog) { pressKey(control(dialog, boostSlider), i % 4 < 2 ? VK_RIGHT : VK_LEFT); },
            [cancel](HWND dialog) { click(dialog, cancel ? IDCANCEL : IDOK); },
        });
        EXPECT_EQ(run.result, cancel ? 1 : 0);
        leakIf("window");
    }
}

void dialogOpenedAndClosed(StandInHost& host, HWND owner) {
    SCOPED_TRACE("dialogs");
    openAndClose(host, owner, 5);
    const Usage before = measure();
    openAndClose(host, owner, 50);
    checkSteady("dialogs opened and closed", 50, before, measure());
}

StandInHost* host = nullptr;
HWND owner = nullptr;

// In this order: each measures against the process as the one before left it.
TEST(LongSession, AThousandFramesInSteadyResources) { thousandFrames(*host); }

TEST(LongSession, SixHundredSliderEventsInSteadyResources) { sliderEvents(*host, owner); }

TEST(LongSession, FiftyDialogsOpenedAndClosedInSteadyResources) { dialogOpenedAndClosed(*host, owner); }

}  // namespace

// long_session_test [handle|gdi|window|heap]: with a kind named, leaks one
// of that kind on purpose, and must fail.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    startWatchdog(80);
    if (argc > 1) leakOnPurpose = argv[1];
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES};
    if (!InitCommonControlsEx(&controls)) {
        std::printf("InitCommonControlsEx failed\n");
        return 1;
    }
    StandInHost loaded;
    if (!loadModule(loaded)) return 1;
    host = &loaded;
    owner = createOwnerWindow();
    measure();
    std::printf("counting %s\n", countedBy.c_str());
    const int result = RUN_ALL_TESTS();
    DestroyWindow(owner);
    return result;
}
