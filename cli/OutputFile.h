// Where an output is written so that a failed or interrupted run leaves
// nothing behind and the user's file stays as it was until the new one is
// whole.
//  - What the destination is decides how it is written, never its name: a
//    regular file (or a new name), wherever it is, is replaced on success by
//    a new file made in its folder. On Linux that file has no name until it
//    is complete, so not even a killed run leaves a part of it; elsewhere it
//    is a hidden file beside the destination, removed on failure and on
//    interruption. Standard output ("-"), devices, pipes and sockets are
//    written in place, never replaced.
//  - A symbolic link is followed: its target is replaced, the link stays. A
//    link to nothing, or links that lead round in a loop, are refused.
//  - The new file takes what `cp -a` keeps of the old one: its permission
//    bits, its owner and group where the process may set them, its access
//    control list and extended attributes (a note says what could not be
//    kept). Other hard links to the old file keep the old contents: the name
//    is given a new file, not rewritten.
//  - A write-protected file (no write permission bits) is replaced only
//    when asked to (`force`); an immutable or append-only one, or a name
//    longer than its file system holds, is refused before any work.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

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
    // Drops the new file now.
    void discard();

private:
    friend bool commitOutputs(std::initializer_list<OutputFile*> outputs, std::vector<std::string>& notes,
                              std::string& error);
    // Everything that can fail before the destination changes: the old
    // file's attributes given to the new one, and a name for it in the
    // destination's folder.
    bool seal(std::vector<std::string>& notes, std::string& error);
    // The new file takes the destination's name; with `keepOld`, the old
    // file stays under a hidden name until `restore` or `release`.
    bool replace(bool keepOld, std::string& error);
    void restore();
    void release();

    // The new file without a name, where the file system has such files;
    // `unsupported` where it has not.
    bool makeUnnamedFile(bool& unsupported, std::string& error);
    bool makeNamedFile(std::string& error);
    bool nameUnnamedFile(std::string& error);
    void adoptOldAttributes(std::vector<std::string>& notes);

    std::string path_;       // the user's name
    std::string target_;     // the file it leads to
    std::string writePath_;
    std::string namedPath_;  // the new file's hidden name, while it has one
    std::string oldPath_;    // the old file's hidden name, while it is kept
    int fd_ = -1;            // the new file, held open until committed
    bool direct_ = false;
    bool unnamed_ = false;
    bool hadFile_ = false;   // the destination existed
    bool replaced_ = false;  // the new file has the destination's name
    unsigned oldMode_ = 0;
    long long oldOwner_ = -1, oldGroup_ = -1;
};

// Puts the outputs in place one after the other once every one of them is
// whole and named beside its destination: a failure before the first is
// replaced changes nothing, and one after gives the earlier destinations
// their old files back. Interrupting signals wait until it is done. `notes`
// gets what could not be kept of an old file.
bool commitOutputs(std::initializer_list<OutputFile*> outputs, std::vector<std::string>& notes, std::string& error);

// Removes every hidden new file still pending: for a handler of an
// interrupting signal (uses only async-signal-safe calls on POSIX).
void removePendingOutputs();
