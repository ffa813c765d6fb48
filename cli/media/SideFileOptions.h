// Encoder options that make an encoder write files of its own beside the
// output (first-pass statistics, dumps, logs): tonquill writes the files
// named on its command line and nothing else, so these are refused.
#pragma once

#include <string>

// The first such option in `options` ("key=value:key=value", as
// --video-options gives them), as the user wrote it ("pass=1",
// "x264-params=...:stats=..."), or empty where there is none.
std::string sideFileOption(const std::string& options);
