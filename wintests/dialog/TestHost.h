// The host's side for the dialog tests: loads Tonquill.vdf, registers its
// filter through the entry points, and offers a preview interface that
// records every call the module makes on it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "host/HostInterface.h"
#include "host/InstanceData.h"

namespace dialogtest {

struct PreviewCall {
    std::string operation;
    HWND window;  // argument of Toggle, InitButton and Display; null otherwise
};

class RecordingPreview : public IFilterPreview {
public:
    std::vector<PreviewCall> calls;

    int count(const std::string& operation) const;

    void SetButtonCallback(void*, void*) override { record("SetButtonCallback"); }
    void SetSampleCallback(void*, void*) override { record("SetSampleCallback"); }
    bool isPreviewEnabled() override { record("isPreviewEnabled"); return false; }
    void Toggle(HostWindow window) override { record("Toggle", window); }
    void Display(HostWindow window, bool) override { record("Display", window); }
    void RedoFrame() override { record("RedoFrame"); }
    void RedoSystem() override { record("RedoSystem"); }
    void UndoSystem() override { record("UndoSystem"); }
    void InitButton(HostWindow button) override { record("InitButton", button); }
    void Close() override { record("Close"); }
    bool SampleCurrentFrame() override { record("SampleCurrentFrame"); return false; }
    int32_t SampleFrames() override { record("SampleFrames"); return 0; }

private:
    void record(const char* operation, HWND window = nullptr) { calls.push_back({operation, window}); }
};

// Tonquill.vdf loaded and registered as the host does it; unloaded at the end.
class LoadedModule {
public:
    LoadedModule();
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    bool ok() const { return registered_ != nullptr; }
    // The host's copy of the definition, linked to its FilterModule.
    FilterDefinition& definition() { return definition_; }

private:
    HMODULE library_ = nullptr;
    FilterModule module_{};
    FilterFunctions functions_{};
    FilterDefinition definition_{};
    FilterDefinition* registered_ = nullptr;
};

// A record with settings and every table filled with a pattern, so that any
// byte the dialog should not touch shows when it changes.
InstanceData patternedRecord(int32_t boost, int32_t colourWeighting, int32_t focus);

// A preview pointer left in the record by an earlier dialog; never called.
IFilterPreview* stalePreview();

}  // namespace dialogtest
