// The filter's three settings in one table: what every other file (the
// engine, the instance defaults, the dialog, the command-line host) uses.
#pragma once

#include <cstdint>

struct SettingInfo {
    const char* name;          // name in the code and on the command line
    const char* caption;       // caption in the settings dialog
    int32_t minimum;
    int32_t maximum;
    int32_t defaultValue;
    const char* minimumLabel;  // dialog label at the slider's 0 end
    const char* maximumLabel;  // dialog label at the slider's 300 end
    const char* meaning;       // one line for help texts
};

//                                         name               caption             min  max  default  0 end        300 end
constexpr SettingInfo boostSetting{          "boost",           "Boost",            0, 300,   0, "none",      "max",
    "how far the mid-tone and highlight levels follow the measurement (0: tones kept)"};
constexpr SettingInfo colourWeightingSetting{"colourWeighting", "Colour Weighting", 0, 300, 150, "Lumanance", "Gray",
    "brightness measured as luma (0) or as the plain mean of red, green and blue (300)"};
constexpr SettingInfo focusSetting{          "focus",           "Focus",            0, 300, 150, "Center",    "None",
    "weight of the centre rectangle against the whole frame (0: whole frame only)"};

constexpr const SettingInfo* allSettings[3] = {&boostSetting, &colourWeightingSetting, &focusSetting};

// A setting as the engine uses it. Only a script line can store a value
// outside 0..300; the engine reads such a value as its nearest end, so that
// every level, bound and index stays inside its table.
constexpr int32_t settingInRange(int32_t value, const SettingInfo& setting) {
    return value < setting.minimum ? setting.minimum
         : value > setting.maximum ? setting.maximum
         : value;
}
