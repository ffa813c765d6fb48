// Runs the built `tonquill` command for end-to-end tests, in scratch folders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CommandResult {
    int status = -1;           // exit status, or -1 for a signal death
    std::string out, err;
    long peakMemoryKb = 0;     // the command's peak resident set
};

struct CommandEnvironment {
    std::string path;              // PATH for the command (empty: inherit)
    uint64_t addressSpaceLimit = 0; // bytes, 0: none
    uint64_t fileSizeLimit = 0;     // bytes, 0: none; beyond it the system sends SIGXFSZ
    std::string standardInput;      // file read as standard input (empty: /dev/null)
    std::string appendOutputTo;     // file standard output is appended to, as `>>` does (empty: captured)
    std::vector<int> ignoredSignals; // ignored when the command starts, as nohup does
    std::string workingFolder;      // the command's current folder (empty: the test's)

    static CommandEnvironment withPath(std::string path) {
        CommandEnvironment env;
        env.path = std::move(path);
        return env;
    }
    static CommandEnvironment withAddressSpaceLimit(uint64_t bytes) {
        CommandEnvironment env;
        env.addressSpaceLimit = bytes;
        return env;
    }
};

CommandResult runTonquillCommand(const std::vector<std::string>& args, const CommandEnvironment& env = {});
// Any program, looked up on PATH.
CommandResult runProgram(const std::vector<std::string>& argv, const CommandEnvironment& env = {});

// A fresh folder, removed with everything in it when the object goes.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Names of the entries, sorted.
    std::vector<std::string> entries() const;

private:
    std::string path_;
};

// Names of the entries of any folder, sorted.
std::vector<std::string> folderEntries(const std::string& path);

std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
bool fileExists(const std::string& path);
// Full path of a program on PATH, or empty.
std::string findProgram(const std::string& name);
