/*
 * Runs programs for the tests and keeps their files apart. runProgram forks, sets up the child's
 * standard streams, ignored signals, working folder, PATH and resource limits, then execs the
 * program. The parent waits, reads the child's output back from two unnamed temporary files and
 * returns it with the exit status and peak memory. ScratchFolder makes a unique folder under
 * TMPDIR (or /tmp) and deletes it with its whole tree on destruction. The remaining helpers read,
 * write and list files, and find programs on PATH.
 */
#include "CommandRunner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

std::string slurp(int fd) {
    std::string text;
    // The child wrote through a copy of this descriptor that shares its offset, so the offset sits
    // at the end; without this rewind nothing would be read.
    lseek(fd, 0, SEEK_SET);
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    return text;
}

int scratchFd() {
    FILE* f = std::tmpfile();
    // The duplicate keeps the unnamed temporary file alive after fclose, and the child inherits it
    // across fork.
    const int fd = dup(fileno(f));
    std::fclose(f);
    return fd;
}

void removeTree(const std::string& path) {
    if (DIR* dir = opendir(path.c_str())) {
        while (const dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            const std::string child = path + "/" + name;
            struct stat info {};
            // lstat does not follow links, so a link (even one to a folder or a device) is
            // unlinked rather than entered.
            if (lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                removeTree(child);
            else
                unlink(child.c_str());
        }
        closedir(dir);
    }
    // Runs once the children are gone, since rmdir only removes an empty folder.
    rmdir(path.c_str());
}

}  // namespace

CommandResult runProgram(const std::vector<std::string>& argv, const CommandEnvironment& env) {
    const int outFd = scratchFd(), errFd = scratchFd();
    // execv does not search PATH, so a bare name is resolved here with the test's own PATH;
    // env.path only affects programs that the child starts in turn.
    const std::string program = argv[0].find('/') == std::string::npos ? findProgram(argv[0]) : argv[0];
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(env.appendOutputTo.empty() ? outFd : open(env.appendOutputTo.c_str(), O_WRONLY | O_APPEND), 1);
        dup2(errFd, 2);
        // Ignored dispositions survive execv, so the command starts with these signals already
        // ignored.
        for (const int signalNumber : env.ignoredSignals) signal(signalNumber, SIG_IGN);
        // 126 and 127 mark setup failures in the child: a folder that could not be entered, and a
        // program that could not be started.
        if (!env.workingFolder.empty() && chdir(env.workingFolder.c_str()) != 0) _exit(126);
        const int in = open(env.standardInput.empty() ? "/dev/null" : env.standardInput.c_str(), O_RDONLY);
        dup2(in, 0);
        if (!env.path.empty()) setenv("PATH", env.path.c_str(), 1);
        // Resource limits also survive exec, so they apply to the command and to anything it
        // starts.
        if (env.addressSpaceLimit) {
            const rlimit limit{env.addressSpaceLimit, env.addressSpaceLimit};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (env.fileSizeLimit) {
            const rlimit limit{env.fileSizeLimit, env.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args[0] = const_cast<char*>(program.c_str());
        args.push_back(nullptr);
        execv(program.c_str(), args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    // wait4 rather than waitpid, because the rusage it fills in gives the child's peak resident
    // set, reported in kilobytes on Linux.
    wait4(pid, &status, 0, &usage);
    CommandResult result;
    result.peakMemoryKb = usage.ru_maxrss;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = slurp(outFd);
    result.err = slurp(errFd);
    close(outFd);
    close(errFd);
    return result;
}

CommandResult runTonquillCommand(const std::vector<std::string>& args, const CommandEnvironment& env) {
    std::vector<std::string> argv{TONQUILL_COMMAND};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, env);
}

ScratchFolder::ScratchFolder() {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp replaces the XXXXXX in place, so the buffer must be writable; it holds the final
    // name afterwards.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tonquill-test-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a scratch folder");
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() { removeTree(path_); }

std::vector<std::string> ScratchFolder::entries() const { return folderEntries(path_); }

std::vector<std::string> folderEntries(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (const dirent* e = readdir(dir))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(dir);
    }
    // readdir order is unspecified; sorting lets tests compare the listing with a fixed vector.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // An empty PATH element means the current folder, as with PATH "/usr/bin:" whose second
    // element is "" and becomes "./name".
    while (start <= rest.size()) {
        const size_t end = rest.find(':', start);
        const std::string dir = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}
