// The filter's three settings in one table: their names, ranges, defaults
// and meanings, read by the engine, the instance defaults, the dialog and
// the command-line host (its options, defaults and help).
#pragma once

#include <cstdint>

struct SettingInfo {
    const char* name;     // name in the code; the command line's option is made from it
    int32_t minimum;      // the dialog's slider runs from minimum to maximum
    int32_t maximum;
    int32_t defaultValue;
    const char* meaning;  // one line for help texts
};

//                                            name               min  max  default
constexpr SettingInfo boostSetting{           "boost",           0,   300, 0,
    "how far the mid-tone and highlight levels follow the measurement (0: tones kept)"};
constexpr SettingInfo colourWeightingSetting{ "colourWeighting", 0,   300, 150,
    "brightness measured as luma (0) or as the plain mean of red, green and blue (300)"};
constexpr SettingInfo focusSetting{           "focus",           0,   300, 150,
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
