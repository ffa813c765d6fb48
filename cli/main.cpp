// Entry of the `tonquill` program.
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/OutputFile.h"
#include "cli/TonquillCommand.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {

// An interrupted run leaves no part of its outputs behind (the unnamed
// new files of Linux go with the process; hidden ones are removed here).
extern "C" void onInterrupt(int signalNumber) {
    removePendingOutputs();
#if defined(_WIN32)
    std::_Exit(128 + signalNumber);
#else
    _exit(128 + signalNumber);
#endif
}

}  // namespace

int main(int argc, char** argv) {
#if !defined(_WIN32)
    // A closed pipe shows up as a failed write, reported as such.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGHUP, onInterrupt);
    std::signal(SIGQUIT, onInterrupt);
#endif
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    return runTonquill(std::vector<std::string>(argv + 1, argv + argc));
}
