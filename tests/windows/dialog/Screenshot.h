// Saves a picture of a window, as the window draws itself, to a PNG file.
#pragma once

#include <windows.h>

namespace dialogtest {

// Copies `window`, with its frame and children, as painted, and writes it
// to `path`; false when either step fails.
bool saveWindowPicture(HWND window, const char* path);

}  // namespace dialogtest
