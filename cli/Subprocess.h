// Child programs with pipes, started without a shell (POSIX only): how the
// command talks to ffmpeg and ffprobe.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class Subprocess {
public:
    enum class Pipe { none, read, write };  // the parent reads the child's stdout, or writes its stdin

    Subprocess() = default;
    ~Subprocess();  // kills and reaps a child still running
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;

    // Starts `argv[0]`, looked up on PATH. The child's stderr is captured
    // (see errorText); stdin is /dev/null unless it is the pipe.
    bool start(const std::vector<std::string>& argv, Pipe pipe, std::string& error);

    int pipeFd() const { return pipeFd_; }
    void closePipe();

    // Waits for the child; returns its exit status, or -1 with a signal
    // death (or failure to wait). Closes the pipe first.
    int wait();
    // Stops the child now and reaps it.
    void kill();

    // The last lines the child wrote to stderr, trimmed to one line.
    std::string errorText() const;
    // Everything the child wrote to stderr (its last 64 KiB).
    const std::string& allErrorText() const { return stderrText_; }

private:
    void drainStderr();

    pid_t pid_ = -1;
    int pipeFd_ = -1;
    int stderrFd_ = -1;
    std::string stderrText_;
};

// Runs a program to completion and collects its standard output.
// Returns its exit status (-1 on failure to start, with `error` set).
int runAndCapture(const std::vector<std::string>& argv, std::string& output, std::string& error,
                  std::string* errorOutput = nullptr);

// Kills every child still running: for a handler of an interrupting signal
// (async-signal-safe).
void killRunningChildren();

// Whether reading from or writing to a broken pipe should raise no signal.
void ignoreBrokenPipes();
