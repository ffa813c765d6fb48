/*
 * Spawns a child with posix_spawnp, optionally joined to the parent by one pipe on its standard
 * input or output, and sends its stderr to an unlinked temporary file. The pid of each started
 * child goes into a small table of atomic slots, so killRunningChildren can reach it from a signal
 * handler. wait and kill reap the child and clear its slot, then read the temporary file into
 * stderrText_, which errorText trims to one line; runAndCapture chains start, a read of all the
 * output, and wait.
 */
#include "cli/Subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace {

// A temporary file, already unlinked, that keeps a child's diagnostics: a
// file rather than a pipe, so that a talkative child never blocks on it.
int anonymousFile() {
    FILE* f = std::tmpfile();
    if (!f) return -1;
    // The duplicate is close-on-exec, so later children do not inherit it; it outlives the FILE
    // closed next and keeps the unlinked file alive.
    const int fd = fcntl(fileno(f), F_DUPFD_CLOEXEC, 0);
    std::fclose(f);
    return fd;
}

// The children running now, for killRunningChildren.
constexpr int maxChildren = 8;
// A slot holding 0 is free; a child started while all 8 slots are in use is not recorded.
std::atomic<pid_t> runningChildren[maxChildren];

void trackChild(pid_t pid) {
    for (auto& slot : runningChildren) {
        pid_t expected = 0;
        if (slot.compare_exchange_strong(expected, pid)) return;
    }
}

void untrackChild(pid_t pid) {
    for (auto& slot : runningChildren) {
        pid_t expected = pid;
        if (slot.compare_exchange_strong(expected, 0)) return;
    }
}

}  // namespace

void killRunningChildren() {
    for (auto& slot : runningChildren) {
        // exchange clears the slot as it takes the pid, so a later untrackChild finds nothing
        // there and no pid is killed twice.
        const pid_t pid = slot.exchange(0);
        if (pid > 0) ::kill(pid, SIGKILL);
    }
}

Subprocess::~Subprocess() {
    if (pid_ > 0) kill();
    closePipe();
    if (stderrFd_ >= 0) close(stderrFd_);
}

bool Subprocess::start(const std::vector<std::string>& argv, Pipe pipe, std::string& error) {
    int fds[2] = {-1, -1};
    if (pipe != Pipe::none && pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("cannot create a pipe: ") + std::strerror(errno);
        return false;
    }
    // If no temporary file can be made, the child writes to the parent's stderr instead.
    stderrFd_ = anonymousFile();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipe == Pipe::read) {
        // The parent reads the child's stdout, and the child's stdin is /dev/null.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    } else if (pipe == Pipe::write) {
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    if (stderrFd_ >= 0) posix_spawn_file_actions_adddup2(&actions, stderrFd_, 2);

    // The child starts with default signal handling, whatever ours is.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Without this flag the default set built above is not applied.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const int result = posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);

    // The parent closes the child's end at once, so each side sees end of file when the other
    // closes its end.
    if (pipe == Pipe::read) {
        close(fds[1]);
        pipeFd_ = fds[0];
    } else if (pipe == Pipe::write) {
        close(fds[0]);
        pipeFd_ = fds[1];
    }
    if (result != 0) {
        pid_ = -1;
        closePipe();
        error = result == ENOENT ? argv[0] + " is not installed (not found on PATH); install it, e.g. apt-get install ffmpeg"
                                 : "cannot start " + argv[0] + ": " + std::strerror(result);
        return false;
    }
    trackChild(pid_);
    return true;
}

void Subprocess::closePipe() {
    if (pipeFd_ >= 0) close(pipeFd_);
    pipeFd_ = -1;
}

int Subprocess::wait() {
    // Closing the pipe first lets a child that is waiting on its input see end of file and exit,
    // so waitpid does not block forever.
    closePipe();
    if (pid_ <= 0) return -1;
    int status = 0;
    pid_t r;
    do r = waitpid(pid_, &status, 0);
    while (r < 0 && errno == EINTR);
    untrackChild(pid_);
    pid_ = -1;
    drainStderr();
    if (r < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Subprocess::kill() {
    closePipe();
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    untrackChild(pid_);
    pid_ = -1;
    drainStderr();
}

void Subprocess::drainStderr() {
    if (stderrFd_ < 0) return;
    stderrText_.clear();
    // The child's writes left the shared file offset at the end, so reading starts again from the
    // beginning.
    lseek(stderrFd_, 0, SEEK_SET);
    char buffer[4096];
    ssize_t n;
    while ((n = read(stderrFd_, buffer, sizeof buffer)) > 0) {
        stderrText_.append(buffer, static_cast<size_t>(n));
        // Only the last 65536 bytes are kept; the oldest are dropped as more arrives.
        if (stderrText_.size() > 65536) stderrText_.erase(0, stderrText_.size() - 65536);
    }
}

std::string Subprocess::errorText() const {
    // The last non-empty line is usually the one that says what went wrong.
    std::string text = stderrText_;
    // A text of "warning", a newline, then "error: bad input" and a newline gives "error: bad
    // input"; a line longer than 300 characters is cut and ends in "...".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    const size_t cut = text.find_last_of("\r\n");
    if (cut != std::string::npos) text = text.substr(cut + 1);
    if (text.size() > 300) text = text.substr(0, 300) + "...";
    return text;
}

int runAndCapture(const std::vector<std::string>& argv, std::string& output, std::string& error,
                  std::string* errorOutput) {
    Subprocess child;
    if (!child.start(argv, Subprocess::Pipe::read, error)) return -1;
    output.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(child.pipeFd(), buffer, sizeof buffer);
        if (n > 0) {
            output.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    const int status = child.wait();
    if (errorOutput) *errorOutput = child.errorText();
    return status;
}

// With SIGPIPE ignored, writing to a child that has exited fails with EPIPE instead of ending the
// process.
void ignoreBrokenPipes() { signal(SIGPIPE, SIG_IGN); }
