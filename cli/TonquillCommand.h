// The `tonquill` command: runs the filter module over a clip, image or raw
// frames as its host would. Returns the process's exit status: 0 done,
// 1 a failure while running, 2 a command line that cannot be run.
#pragma once

#include <string>
#include <vector>

int runTonquill(const std::vector<std::string>& args);

// The text of --help, and the manual page (roff) made from the same option
// table and paragraphs.
std::string helpText();
std::string manualPage();
