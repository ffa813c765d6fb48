// The host's side for the dialog tests: Tonquill.vdf loaded into the
// stand-in host, instances whose records hold a pattern, and a preview
// interface that records every call the module makes on it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "host/HostInterface.h"
#include "host/InstanceData.h"
#include "hostkit/StandInHost.h"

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

// A preview that renders as the host's does: each RedoFrame, besides being
// recorded, runs the filter over a picture with the live record, and so
// fills the record's four tables as every real frame does.
class RenderingPreview : public RecordingPreview {
public:
    explicit RenderingPreview(FilterInstance& instance);
    void RedoFrame() override;

private:
    static constexpr int32_t width = 64, height = 48, pitch = width * 4;
    FilterInstance& instance_;
    std::vector<uint8_t> in_, out_;
};

// Loads Tonquill.vdf (`path`, by default the one beside the program) into
// `host` and registers its filter; prints what failed.
bool loadModule(StandInHost& host, const std::string& path = std::string());

// A record with settings and every table filled with a pattern, so that any
// byte the dialog should not touch shows when it changes.
InstanceData patternedRecord(int32_t boost, int32_t colourWeighting, int32_t focus);

// Creates the instance (its record allocated and initialised by the module,
// as the host does) and gives its record the pattern above; ends the
// program if the module refuses. Returns the instance's record.
InstanceData& patternedInstance(FilterInstance& instance, int32_t boost, int32_t colourWeighting, int32_t focus);

// A preview pointer left in the record by an earlier dialog; never called.
IFilterPreview* stalePreview();

}  // namespace dialogtest
