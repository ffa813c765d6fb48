// Entry of the `tonquill` program.
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/InterruptingSignals.h"
#include "cli/OutputFile.h"
#include "cli/TonquillCommand.h"

#if defined(_WIN32)
#include <windows.h>
#else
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

#if defined(_WIN32)
// Ctrl-C, Ctrl-Break, the console window closed, the user logging off or
// the system shutting down: the hidden files go first.
BOOL WINAPI onConsoleEvent(DWORD event) {
    removePendingOutputs();
    std::_Exit(event == CTRL_C_EVENT ? 128 + SIGINT : 128 + SIGTERM);
}
#endif

void catchInterruptions() {
#if defined(_WIN32)
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    for (const int signalNumber : interruptingSignals) std::signal(signalNumber, onInterrupt);
#else
    // A closed pipe shows up as a failed write, reported as such; a file
    // grown past the process's size limit, as a failed write naming it.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    for (const int signalNumber : interruptingSignals) {
        // A signal ignored by whoever started the command (nohup, a shell's
        // background job) stays ignored.
        struct sigaction current {};
        if (sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        struct sigaction handler {};
        handler.sa_handler = onInterrupt;
        sigfillset(&handler.sa_mask);
        sigaction(signalNumber, &handler, nullptr);
    }
#endif
}

}  // namespace

int main(int argc, char** argv) {
    catchInterruptions();
    return runTonquill(std::vector<std::string>(argv + 1, argv + argc));
}
