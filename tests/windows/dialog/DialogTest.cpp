// The settings dialog under Wine, with the real dialog manager and slider
// control: opened through the definition's configProc as the host opens it,
// and driven by keys and clicks from outside.
//
//   dialog_test [--gtest_filter=Dialog.CASE]   runs one case, or all of them
#include <windows.h>
#include <commctrl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DialogDriver.h"
#include "Screenshot.h"
#include "TestHost.h"
#include "Watchdog.h"
#include "ui/DialogIds.h"

using namespace dialogtest;

namespace {

enum : int {
    showPreview = TQ_SHOW_PREVIEW_BUTTON, help = TQ_HELP_BUTTON,
    boostReset = TQ_BOOST_RESET, colourReset = TQ_COLOUR_WEIGHTING_RESET, focusReset = TQ_FOCUS_RESET,
    boostSlider = TQ_BOOST_SLIDER, colourSlider = TQ_COLOUR_WEIGHTING_SLIDER, focusSlider = TQ_FOCUS_SLIDER,
    boostBox = TQ_BOOST_VALUE_BOX, colourBox = TQ_COLOUR_WEIGHTING_VALUE_BOX, focusBox = TQ_FOCUS_VALUE_BOX,
};

struct Context {
    StandInHost* host;
    HWND owner;
};

bool sameBytes(const InstanceData& a, const InstanceData& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameTables(const InstanceData& a, const InstanceData& b) {
    return std::memcmp(a.lumaFrame, b.lumaFrame, sizeof a - offsetof(InstanceData, lumaFrame)) == 0;
}

void checkSettings(const InstanceData& record, int32_t boost, int32_t colourWeighting, int32_t focus) {
    EXPECT_EQ(record.boost, boost);
    EXPECT_EQ(record.colourWeighting, colourWeighting);
    EXPECT_EQ(record.focus, focus);
}

void checkDisplay(HWND dialog, int boost, int colourWeighting, int focus) {
    EXPECT_EQ(valueBoxText(dialog, boostBox), std::to_string(boost));
    EXPECT_EQ(valueBoxText(dialog, colourBox), std::to_string(colourWeighting));
    EXPECT_EQ(valueBoxText(dialog, focusBox), std::to_string(focus));
}

void checkSliders(HWND dialog, int boost, int colourWeighting, int focus) {
    EXPECT_EQ(sliderPosition(dialog, boostSlider), boost);
    EXPECT_EQ(sliderPosition(dialog, colourSlider), colourWeighting);
    EXPECT_EQ(sliderPosition(dialog, focusSlider), focus);
}

int onSliderScale(int32_t value) { return std::clamp<int32_t>(value, 0, 300); }

// The open dialog shows the record: sliders at the nearest position within
// 0..300, value boxes with the record's own numbers, and the host's preview
// has been handed the "Show preview" button, and nothing else.
Step showsTheRecord(InstanceData& record, RecordingPreview* preview) {
    const InstanceData shown = record;
    return [&record, shown, preview](HWND dialog) {
        checkSliders(dialog, onSliderScale(shown.boost), onSliderScale(shown.colourWeighting),
                     onSliderScale(shown.focus));
        checkDisplay(dialog, shown.boost, shown.colourWeighting, shown.focus);
        checkSettings(record, shown.boost, shown.colourWeighting, shown.focus);
        if (preview) {
            EXPECT_EQ(int(preview->calls.size()), 1);
            EXPECT_TRUE(!preview->calls.empty() && preview->calls[0].operation == "InitButton" &&
                  preview->calls[0].window == control(dialog, showPreview));
            EXPECT_TRUE(record.preview == preview);
        } else {
            EXPECT_TRUE(record.preview == nullptr);
        }
    };
}

// ---------------------------------------------------------------------------

void okAtOnce(Context& c) {
    FilterInstance instance(*c.host);
    InstanceData& record = patternedInstance(instance, 0, 150, 150);
    const InstanceData before = record;
    RecordingPreview preview;
    const DialogRun run = runDialog(*c.host, instance, &preview, c.owner, {
        showsTheRecord(record, &preview),
        [](HWND dialog) {
            char caption[64] = {};
            GetWindowTextA(dialog, caption, sizeof caption);
            EXPECT_EQ(std::string(caption), std::string("filter: Tonquill"));
            // Owned by the host's window, and placed at position 0,0 of its
            // client area (the dialog manager puts the dialog's own client
            // area there, its frame around it).
            HWND owner = GetWindow(dialog, GW_OWNER);
            EXPECT_TRUE(owner != nullptr);
            POINT ownerOrigin = {0, 0}, dialogOrigin = {0, 0};
            ClientToScreen(owner, &ownerOrigin);
            ClientToScreen(dialog, &dialogOrigin);
            EXPECT_EQ(dialogOrigin.x, ownerOrigin.x);
            EXPECT_EQ(dialogOrigin.y, ownerOrigin.y);
        },
        [](HWND) {},  // time to paint
        [](HWND dialog) {
            EXPECT_TRUE(saveWindowPicture(dialog, "settings-dialog.png")) << "the dialog's picture was not saved";
        },
        [](HWND dialog) { click(dialog, IDOK); },
    });
    EXPECT_EQ(run.result, 0);
    checkSettings(record, 0, 150, 150);
    EXPECT_TRUE(record.preview == &preview);
    EXPECT_TRUE(sameTables(record, before));
    EXPECT_EQ(int(preview.calls.size()), 1);
}

// Every way the user has to cancel puts the whole record back, although
// the sliders have changed it while the dialog was open, and the host's
// preview has rendered frames with it, refilling its tables.
void cancelledAfterMoves(Context& c, const char* how, const Step& cancel) {
    SCOPED_TRACE(std::string("cancel_by_") + how);
    FilterInstance instance(*c.host);
    InstanceData& record = patternedInstance(instance, 12, 150, 150);
    const InstanceData before = record;
    RenderingPreview preview(instance);
    const DialogRun run = runDialog(*c.host, instance, &preview, c.owner, {
        showsTheRecord(record, &preview),
        [](HWND dialog) { keyDown(control(dialog, boostSlider), VK_RIGHT); },
        [&](HWND dialog) {
            checkSettings(record, 13, 150, 150);
            EXPECT_EQ(preview.count("RedoFrame"), 1);
            // The rendered frame's histograms and tone table are in the record.
            EXPECT_TRUE(!sameTables(record, before));
            keyUp(control(dialog, boostSlider), VK_RIGHT);
            pressKey(control(dialog, focusSlider), VK_END);
            pressKey(control(dialog, colourSlider), VK_HOME);
        },
        [&](HWND dialog) {
            checkSettings(record, 13, 0, 300);
            checkDisplay(dialog, 13, 0, 300);
            EXPECT_EQ(preview.count("RedoFrame"), 3);
            cancel(dialog);
        },
    });
    EXPECT_EQ(run.result, 1);
    EXPECT_TRUE(sameBytes(record, before));
    EXPECT_TRUE(run.endedByItself);
}

void cancelCases(Context& c) {
    cancelledAfterMoves(c, "button", [](HWND dialog) { click(dialog, IDCANCEL); });
    cancelledAfterMoves(c, "escape", [](HWND dialog) { pressKey(control(dialog, focusSlider), VK_ESCAPE); });
    cancelledAfterMoves(c, "close_box",
                        [](HWND dialog) { PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); });
    cancelledAfterMoves(c, "close_message", [](HWND dialog) { PostMessageA(dialog, WM_CLOSE, 0, 0); });
}

// The event at the end of a drag (here: a key let go) changes no position:
// the boxes are rewritten, nothing is stored, the preview is not redrawn.
void eventWithoutChange(Context& c) {
    FilterInstance instance(*c.host);
    InstanceData& record = patternedInstance(instance, 0, 150, 150);
    RecordingPreview preview;
    const DialogRun run = runDialog(*c.host, instance, &preview, c.owner, {
        showsTheRecord(record, &preview),
        [](HWND dialog) {
            SetDlgItemTextA(dialog, boostBox, "x");
            SetDlgItemTextA(dialog, colourBox, "y");
            SetDlgItemTextA(dialog, focusBox, "z");
            keyUp(control(dialog, colourSlider), VK_RIGHT);
        },
        [&](HWND dialog) {
            checkDisplay(dialog, 0, 150, 150);
            checkSettings(record, 0, 150, 150);
            EXPECT_EQ(preview.count("RedoFrame"), 0);
            click(dialog, IDOK);
        },
    });
    EXPECT_EQ(run.result, 0);
}

// One slider's event stores the positions of all three sliders.
void oneEventStoresAllThree(Context& c) {
    FilterInstance instance(*c.host);
    InstanceData& record = patternedInstance(instance, 0, 150, 150);
    RecordingPreview preview;
    const DialogRun run = runDialog(*c.host, instance, &preview, c.owner, {
        showsTheRecord(record, &preview),
        [](HWND dialog) {
            // Positions that the record does not hold yet (moving a slider
            // by message raises no event).
            SendMessageA(control(dialog, colourSlider), TBM_SETPOS, TRUE, 10);
            SendMessageA(control(dialog, focusSlider), TBM_SETPOS, TRUE, 20);
            pressKey(control(dialog, boostSlider), VK_RIGHT);
        },
        [&](HWND dialog) {
            checkSettings(record, 1, 10, 20);
            checkDisplay(dialog, 1, 10, 20);
            EXPECT_EQ(preview.count("RedoFrame"), 1);
            click(dialog, IDOK);
        },
    });
    EXPECT_EQ(run.result, 0);
    checkSettings(record, 1, 10, 20);
}

// A script line may have stored 400: the slider stands at 300, the box
// shows 400, and the record keeps 400 until a slider event stores 300.
void outOfRangeKeptWithoutEvent(Context& c) {
    FilterInstance instance(*c.host);
    InstanceData& record = patternedInstance(instance, 400, 150, 150);
    RecordingPreview preview;
    const DialogRun run = runDialog(*c.host, instance, &preview, c.owner, {
        showsTheRecord(record, &preview),
        [](HWND dialog) { click(dialog, IDOK); },
    });
    EXPECT_EQ(run.result, 0);
    checkSettings(record, 400, 150, 150);
    EXPECT_EQ(preview.count("RedoFrame"), 0);
}

void outOfRangeStoredAtFirstEvent(Context& c) {
    FilterInstance instance(*c.host);
    InstanceData& record = patternedInstance(instance, 400, 150, 150);
    RecordingPreview preview;
    const DialogRun run = runDialog(*c.host, instance, &preview, c.owner, {
        showsTheRecord(record, &preview),
        [](HWND dialog) { keyUp(control(dialog, focusSlider), VK_LEFT); },
        [&](HWND dialog) {
            checkSettings(record, 300, 150, 150);
            checkDisplay(dialog, 300, 150, 150);
            EXPECT_EQ(preview.count("RedoFrame"), 1);
            click(dialog, IDOK);
        },
    });
    EXPECT_EQ(run.result, 0);
    checkSettings(record, 300, 150, 150);
}

// Only a script line stores a negative setting; the box shows its sign.
void negativeShownSigned(Context& c) {
    FilterInstance instance(*c.host);
    InstanceData& record = patternedInstance(instance, -5, 150, -300);
    RecordingPreview preview;
    const DialogRun run = runDialog(*c.host, instance, &preview, c.owner, {
        showsTheRecord(record, &preview),
        [](HWND dialog) {
            EXPECT_EQ(valueBoxText(dialog, boostBox), std::string("-5"));
            click(dialog, IDOK);
        },
    });
    EXPECT_EQ(run.result, 0);
    checkSettings(record, -5, 150, -300);
}

// A reset always redraws, even when the setting holds its default, and
// touches neither other setting: not even one whose slider has moved on
// without an event.
void resetButtons(Context& c) {
    FilterInstance instance(*c.host);
    InstanceData& record = patternedInstance(instance, 5, 150, 7);
    RecordingPreview preview;
    const DialogRun run = runDialog(*c.host, instance, &preview, c.owner, {
        showsTheRecord(record, &preview),
        [](HWND dialog) {
            SendMessageA(control(dialog, boostSlider), TBM_SETPOS, TRUE, 77);
            click(dialog, colourReset);
        },
        [&](HWND dialog) {
            checkSettings(record, 5, 150, 7);
            EXPECT_EQ(sliderPosition(dialog, colourSlider), 150);
            EXPECT_EQ(valueBoxText(dialog, colourBox), std::string("150"));
            EXPECT_EQ(valueBoxText(dialog, boostBox), std::string("5"));
            EXPECT_EQ(preview.count("RedoFrame"), 1);
            click(dialog, boostReset);
        },
        [&](HWND dialog) {
            checkSettings(record, 0, 150, 7);
            EXPECT_EQ(sliderPosition(dialog, boostSlider), 0);
            EXPECT_EQ(valueBoxText(dialog, boostBox), std::string("0"));
            EXPECT_EQ(preview.count("RedoFrame"), 2);
            click(dialog, focusReset);
        },
        [&](HWND dialog) {
            checkSettings(record, 0, 150, 150);
            checkSliders(dialog, 0, 150, 150);
            checkDisplay(dialog, 0, 150, 150);
            EXPECT_EQ(preview.count("RedoFrame"), 3);
            EXPECT_EQ(int(preview.calls.size()), 4);  // InitButton and three RedoFrame
            click(dialog, IDOK);
        },
    });
    EXPECT_EQ(run.result, 0);
    checkSettings(record, 0, 150, 150);
}

// "Show preview" hands the dialog's window to Toggle, every time.
void showPreviewToggles(Context& c) {
    FilterInstance instance(*c.host);
    InstanceData& record = patternedInstance(instance, 0, 150, 150);
    RecordingPreview preview;
    HWND seen = nullptr;
    const DialogRun run = runDialog(*c.host, instance, &preview, c.owner, {
        showsTheRecord(record, &preview),
        [&](HWND dialog) { seen = dialog; click(dialog, showPreview); },
        [&](HWND dialog) { click(dialog, showPreview); },
        [&](HWND dialog) {
            EXPECT_EQ(preview.count("Toggle"), 2);
            for (const PreviewCall& call : preview.calls) {
                if (call.operation == "Toggle") {
                    EXPECT_TRUE(call.window == dialog);
                }
            }
            EXPECT_EQ(int(preview.calls.size()), 3);
            checkSettings(record, 0, 150, 150);
            click(dialog, IDOK);
        },
    });
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(seen != nullptr);
}

// What the dialog procedure answers to each command: FALSE for "Show
// preview", the value boxes and unknown sources, TRUE for the buttons.
void procedureResults(Context& c) {
    FilterInstance instance(*c.host);
    InstanceData& record = patternedInstance(instance, 0, 150, 150);
    RecordingPreview preview;
    const DialogRun run = runDialog(*c.host, instance, &preview, c.owner, {
        showsTheRecord(record, &preview),
        [&](HWND dialog) {
            auto proc = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(dialog, DWLP_DLGPROC));
            auto send = [&](UINT message, WPARAM wParam) {
                return CallWindowProcA(proc, dialog, message, wParam, 0);
            };
            EXPECT_EQ(send(WM_COMMAND, MAKEWPARAM(showPreview, BN_CLICKED)), LRESULT(FALSE));
            EXPECT_EQ(send(WM_COMMAND, MAKEWPARAM(focusReset, BN_CLICKED)), LRESULT(TRUE));
            EXPECT_EQ(send(WM_COMMAND, MAKEWPARAM(boostBox, EN_CHANGE)), LRESULT(FALSE));
            EXPECT_EQ(send(WM_COMMAND, MAKEWPARAM(focusBox, EN_SETFOCUS)), LRESULT(FALSE));
            EXPECT_EQ(send(WM_COMMAND, 4321), LRESULT(FALSE));
            EXPECT_EQ(send(WM_HSCROLL, TB_THUMBTRACK), LRESULT(FALSE));
            EXPECT_EQ(send(WM_MOUSEMOVE, 0), LRESULT(FALSE));
            EXPECT_EQ(preview.count("Toggle"), 1);
            EXPECT_EQ(preview.count("RedoFrame"), 1);
            checkSettings(record, 0, 150, 150);
            EXPECT_EQ(send(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED)), LRESULT(TRUE));
        },
    });
    EXPECT_EQ(run.result, 0);
}

// A host without a preview interface: the dialog edits all the same.
void withoutPreview(Context& c) {
    FilterInstance instance(*c.host);
    InstanceData& record = patternedInstance(instance, 0, 150, 150);
    const DialogRun run = runDialog(*c.host, instance, nullptr, c.owner, {
        showsTheRecord(record, nullptr),
        [](HWND dialog) { pressKey(control(dialog, boostSlider), VK_NEXT); },
        [&](HWND dialog) {
            EXPECT_TRUE(record.boost > 0);
            EXPECT_EQ(valueBoxText(dialog, boostBox), std::to_string(record.boost));
            SendMessageA(control(dialog, focusSlider), TBM_SETPOS, TRUE, 9);
            click(dialog, colourReset);
            click(dialog, showPreview);
        },
        [](HWND dialog) { click(dialog, IDOK); },
    });
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(record.preview == nullptr);
    EXPECT_TRUE(record.boost > 0);
    EXPECT_EQ(record.focus, 150);  // the reset raised no slider event
}

// Every text the process writes to the debug output while it lives. The
// system raises such a text as an exception that vectored handlers see
// first; passed on, it goes wherever it would have gone.
class DebugOutput {
public:
    DebugOutput() {
        texts().clear();
        handler_ = AddVectoredExceptionHandler(1, take);
    }
    ~DebugOutput() { RemoveVectoredExceptionHandler(handler_); }
    static std::vector<std::string>& texts() {
        static std::vector<std::string> written;
        return written;
    }

private:
    static LONG CALLBACK take(EXCEPTION_POINTERS* e) {
        const EXCEPTION_RECORD& r = *e->ExceptionRecord;
        if (r.ExceptionCode == DBG_PRINTEXCEPTION_C && r.NumberParameters >= 2 && r.ExceptionInformation[0] > 0)
            texts().emplace_back(reinterpret_cast<const char*>(r.ExceptionInformation[1]),
                                 static_cast<size_t>(r.ExceptionInformation[0] - 1));
        return EXCEPTION_CONTINUE_SEARCH;
    }
    void* handler_;
};

// The processes that this program started, by id and executable name.
std::vector<std::pair<DWORD, std::string>> childProcesses() {
    std::vector<std::pair<DWORD, std::string>> children;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return children;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        if (entry.th32ParentProcessID == GetCurrentProcessId())
            children.emplace_back(entry.th32ProcessID, entry.szExeFile);
    CloseHandle(snapshot);
    return children;
}

struct WindowSearch {
    DWORD pid;
    const std::string& text;
    HWND found;
};

BOOL CALLBACK matchWindow(HWND window, LPARAM param) {
    WindowSearch& s = *reinterpret_cast<WindowSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char title[256] = {};
    GetWindowTextA(window, title, sizeof title);
    if (owner != s.pid || !IsWindowVisible(window) || !std::strstr(title, s.text.c_str())) return TRUE;
    s.found = window;
    return FALSE;
}

// A visible top-level window of process `pid` whose title holds `text`.
HWND windowOfProcess(DWORD pid, const std::string& text) {
    WindowSearch search{pid, text, nullptr};
    EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The text of a window of another process, carriage returns left out.
std::string textOf(HWND window) {
    DWORD_PTR length = 0;
    SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length);
    std::string text(length + 1, '\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutA(window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(&text[0]), SMTO_ABORTIFHUNG, 5000,
                        &copied);
    text.resize(copied);
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

std::string withoutCarriageReturns(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// "Help": the module takes its own file's path, writes the full path of
// Tonquill.txt in that folder to the debug output, and starts
// "Notepad <path>". The build runs this case with the module loaded from a
// folder of its own (--module), where its help text lies and the program's
// folder has none. Notepad really runs, with that file open; the test then
// ends it by its process id. The record is untouched.
void helpOpensTheTextInNotepad(Context& c) {
    char module[MAX_PATH] = {};
    GetModuleFileNameA(reinterpret_cast<HMODULE>(c.host->moduleFile()->entryPoints().handle), module, MAX_PATH);
    char full[MAX_PATH] = {};
    char* name = nullptr;
    GetFullPathNameA(module, MAX_PATH, full, &name);
    EXPECT_TRUE(name != nullptr);
    const std::string helpPath = std::string(full, name ? name : full) + "Tonquill.txt";
    const std::string helpText = withoutCarriageReturns(helpPath);
    EXPECT_TRUE(!helpText.empty());  // laid out beside the module by the build

    FilterInstance instance(*c.host);
    InstanceData& record = patternedInstance(instance, 40, 150, 150);
    RecordingPreview preview;
    DebugOutput debug;
    DWORD notepad = 0;
    const DialogRun run = runDialog(*c.host, instance, &preview, c.owner, {
        showsTheRecord(record, &preview),
        [](HWND dialog) { click(dialog, help); },
        [&](HWND dialog) {
            EXPECT_EQ(int(DebugOutput::texts().size()), 2);
            if (DebugOutput::texts().size() == 2) {
                EXPECT_EQ(DebugOutput::texts()[0], helpPath);
                EXPECT_EQ(DebugOutput::texts()[1], std::string("\n"));
            }
            // The module started one program, Notepad; its window shows the
            // file. Wine's desktop process, explorer.exe, is started on
            // demand by whichever program of the session opens a window
            // while none runs, and so may be a child of this one too.
            std::string started;
            int startedByTheModule = 0;
            for (const auto& child : childProcesses()) {
                started += " " + child.second;
                if (lstrcmpiA(child.second.c_str(), "explorer.exe") == 0) continue;
                ++startedByTheModule;
                if (lstrcmpiA(child.second.c_str(), "notepad.exe") == 0) notepad = child.first;
            }
            EXPECT_EQ(startedByTheModule, 1) << "started:" << started;
            EXPECT_TRUE(notepad != 0) << "started:" << started;
            HWND window = nullptr;
            for (int tries = 0; notepad && !window && tries < 200; ++tries) {
                window = windowOfProcess(notepad, "Tonquill.txt");
                if (!window) Sleep(50);
            }
            EXPECT_TRUE(window != nullptr);
            HWND edit = window ? FindWindowExA(window, nullptr, "Edit", nullptr) : nullptr;
            EXPECT_TRUE(edit != nullptr);
            if (edit) {
                EXPECT_EQ(textOf(edit), helpText);
            }
            checkSettings(record, 40, 150, 150);
            EXPECT_EQ(int(preview.calls.size()), 1);  // InitButton alone
            click(dialog, IDOK);
        },
    });
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(notepad != 0);
    if (!notepad) return;
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, notepad);
    EXPECT_TRUE(process != nullptr);
    if (!process) return;
    EXPECT_TRUE(TerminateProcess(process, 0));
    EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0);
    CloseHandle(process);
}

struct Case {
    const char* name;
    void (*run)(Context&);
};

const Case cases[] = {
    {"ok_at_once", okAtOnce},
    {"cancel_restores_the_record", cancelCases},
    {"event_without_change", eventWithoutChange},
    {"one_event_stores_all_three", oneEventStoresAllThree},
    {"out_of_range_kept_without_event", outOfRangeKeptWithoutEvent},
    {"out_of_range_stored_at_first_event", outOfRangeStoredAtFirstEvent},
    {"negative_shown_signed", negativeShownSigned},
    {"reset_buttons", resetButtons},
    {"show_preview_toggles", showPreviewToggles},
    {"procedure_results", procedureResults},
    {"without_preview", withoutPreview},
    {"help_opens_the_text_in_notepad", helpOpensTheTextInNotepad},
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // --module=PATH: the module file to load, wherever it lies.
    static const char moduleOption[] = "--module=";
    std::string modulePath;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], moduleOption, sizeof moduleOption - 1) == 0)
            modulePath = argv[i] + sizeof moduleOption - 1;
    startWatchdog(60);
    // As the host does: the module relies on the slider class being registered.
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES};
    if (!InitCommonControlsEx(&controls)) {
        std::printf("InitCommonControlsEx failed\n");
        return 1;
    }
    StandInHost host;
    if (!loadModule(host, modulePath)) return 1;
    Context context{&host, createOwnerWindow()};

    // One test per case, Dialog.<case>, all against the one loaded module.
    for (const Case& c : cases) {
        const auto run = c.run;
        ::testing::RegisterTest("Dialog", c.name, nullptr, nullptr, __FILE__, __LINE__,
                                [run, &context]() -> ::testing::Test* {
                                    struct CaseTest : ::testing::Test {
                                        void (*run)(Context&);
                                        Context* context;
                                        void TestBody() override { run(*context); }
                                    };
                                    auto* test = new CaseTest;
                                    test->run = run;
                                    test->context = &context;
                                    return test;
                                });
    }
    const int result = RUN_ALL_TESTS();
    DestroyWindow(context.owner);
    return result;
}
