// The signals that end a run early and that the command catches, to remove
// what it was writing: every one whose default is to end the process and
// that a handler may catch. SIGPIPE is not among them: a closed pipe shows
// up as a failed write, reported as such; nor is SIGXFSZ: a file grown past
// the process's limit fails its write, which names the file.
#pragma once

#include <csignal>

#if defined(_WIN32)
constexpr int interruptingSignals[] = {SIGINT, SIGTERM, SIGBREAK};
#else
constexpr int interruptingSignals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
#if defined(__linux__)
    SIGPOLL, SIGPWR, SIGSTKFLT,
#endif
};
#endif
