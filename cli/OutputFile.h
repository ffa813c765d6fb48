// Where an output is written so that a failed run leaves nothing behind: a
// regular file (or a new name) is written as a temporary file beside it and
// renamed over it on success; an existing non-regular file (a pipe, a device
// such as /dev/stdout or /dev/full) is written directly and never replaced.
#pragma once

#include <string>

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Checks the destination and creates the temporary file (empty).
    bool prepare(const std::string& path, std::string& error);
    // The name to write to: the temporary file, or the destination itself.
    const std::string& writePath() const { return writePath_; }
    bool isDirect() const { return direct_; }
    // Moves the finished temporary file into place.
    bool commit(std::string& error);
    // Removes the temporary file now.
    void discard();

private:
    std::string path_;
    std::string writePath_;
    bool direct_ = false;
    bool pending_ = false;  // a temporary file exists
};

// Removes every pending temporary file: for a handler of an interrupting
// signal (uses only async-signal-safe calls on POSIX).
void removePendingOutputs();
