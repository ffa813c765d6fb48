// Where an output is written so that a failed or interrupted run leaves
// nothing behind and the user's file stays as it was until the new one is
// whole.
//  - A regular file (or a new name) is replaced on success by a new file
//    made in its folder. On Linux that file has no name until it is
//    complete, so not even a killed run leaves a part of it; elsewhere it
//    is a hidden file beside the destination, removed on failure and on
//    interruption.
//  - A symbolic link is followed: its target is replaced, the link stays.
//  - The new file takes the old one's permission bits, and its owner and
//    group where the process may set them. Other hard links to the old file
//    keep the old contents: the name is given a new file, not rewritten.
//  - A write-protected file (no write permission bits) is replaced only
//    when asked to (`force`).
//  - Standard output ("-"), pipes and devices are written in place, never
//    replaced.
#pragma once

#include <string>

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // drops the new file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Whether `path` may be written; no file is made. Messages name `path`.
    static bool check(const std::string& path, bool force, std::string& error);

    // Checks the destination and makes the new file (empty).
    bool prepare(const std::string& path, bool force, std::string& error);
    // The name to open for writing: the new file, or the destination itself
    // ("-" for standard output).
    const std::string& writePath() const { return writePath_; }
    bool isDirect() const { return direct_; }
    // Puts the finished file in the destination's place.
    bool commit(std::string& error);
    // Drops the new file now.
    void discard();

private:
    bool makeNamedFile(std::string& error);
    bool nameUnnamedFile(std::string& error);
    void adoptOldAttributes();

    std::string path_;       // the user's name
    std::string target_;     // the file it leads to
    std::string writePath_;
    std::string namedPath_;  // the new file's hidden name, while it has one
    int fd_ = -1;            // the new file, held open until committed
    bool direct_ = false;
    bool unnamed_ = false;
    bool hadFile_ = false;   // the destination existed
    unsigned oldMode_ = 0;
    long long oldOwner_ = -1, oldGroup_ = -1;
};

// Removes every hidden new file still pending: for a handler of an
// interrupting signal (uses only async-signal-safe calls on POSIX).
void removePendingOutputs();
