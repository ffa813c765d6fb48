// Messages for the user: one line each, whatever the names in them hold.
#pragma once

#include <string>

// `message` with its control characters (a newline inside a file name, say)
// written as escapes (\n, \t, \r, \xHH), so that it stays one line and shows
// what was typed.
std::string oneLine(const std::string& message);
