// Conversions from double to integer that truncate toward zero and are
// defined for every input: values beyond the integer's range give its ends,
// and NaN gives 0. A plain cast of such a value is undefined behaviour.
#pragma once

#include <cstdint>

inline int32_t truncateSaturated(double value) {
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    if (value != value) return 0;
    return static_cast<int32_t>(value);
}

// A channel value: truncated, then limited to 0..255 however large it is.
inline int channelLimited(double value) {
    if (value >= 255.0) return 255;
    if (value > 0.0) return static_cast<int>(value);
    return 0;  // below 1 after truncation, negative, or NaN
}
