// Where the command's files go and what stays of the user's: every name is
// checked before any work (links to nothing or round in a loop, names too
// long, unchangeable files, formats that write elsewhere, standard streams
// that are the files themselves); what OUTPUT is decides how it is written;
// OUTPUT and the preview are put in place together or not at all; a
// replaced file keeps its extended attributes; ignored signals stay
// ignored; and a file system without unnamed files is left clean.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "CommandCases.h"
#include "CommandRunner.h"

namespace {

const std::vector<uint8_t> oldBytes{'o', 'l', 'd'};

// Sets or clears the immutable flag; false where the file system has none.
bool setImmutable(const std::string& path, bool on) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    int flags = 0;
    bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0) close(fd);
    return done;
}

// Standard input read from, and standard output appended to, files of the
// case's folder.
CommandEnvironment streams(const std::string& input, const std::string& output = "") {
    CommandEnvironment env;
    env.standardInput = input;
    env.appendOutputTo = output;
    return env;
}

TEST(OutputPlacement, NamesThatCannotHoldTheOutputAreRefusedBeforeAnyWork) {
    const ErrorCase cases[] = {
        {"a link to nothing",
         [](ScratchFolder& d) {
             symlink("gone/new.bgra", d.file("dangling.bgra").c_str());
             return std::vector<std::string>{"--size", "64x48", rawInput(d), d.file("dangling.bgra")};
         },
         "it is a symbolic link to"},
        {"links in a loop",
         [](ScratchFolder& d) {
             symlink("b.bgra", d.file("a.bgra").c_str());
             symlink("a.bgra", d.file("b.bgra").c_str());
             return std::vector<std::string>{"--size", "64x48", rawInput(d), d.file("a.bgra")};
         },
         "its symbolic links lead round in a loop"},
        {"a name longer than the file system holds",
         [](ScratchFolder& d) {
             return std::vector<std::string>{"--size", "64x48", rawInput(d), d.file(std::string(252, 'n') + ".bgra")};
         },
         "its name is 257 bytes long, more than the 255 its file system holds"},
        {"a format that writes nothing",
         [](ScratchFolder& d) {
             return std::vector<std::string>{"--size", "64x48", "--format", "null", rawInput(d), d.file("k.dat")};
         },
         "the null format writes no file"},
        {"a playlist, whose media go into other files",
         [](ScratchFolder& d) { return std::vector<std::string>{"--size", "64x48", rawInput(d), d.file("list.m3u8")}; },
         "the hls format writes no file"},
        {"a segment list",
         [](ScratchFolder& d) {
             return std::vector<std::string>{"--size", "64x48", "--format", "segment", rawInput(d), d.file("s.mkv")};
         },
         "the segment format writes no file"},
        {"an encoder's first pass, which writes its statistics",
         [](ScratchFolder& d) {
             return std::vector<std::string>{"--size", "64x48", "--video-options", "preset=fast:pass=1",
                                             rawInput(d), d.file("o.mp4")};
         },
         "--video-options \"pass=1\" has the encoder write files of its own"},
        {"the first-pass flag",
         [](ScratchFolder& d) {
             return std::vector<std::string>{"--size", "64x48", "--video-options", "flags=+pass1", rawInput(d),
                                             d.file("o.mp4")};
         },
         "has the encoder write files of its own"},
        {"statistics asked in the encoder's own parameters",
         [](ScratchFolder& d) {
             return std::vector<std::string>{"--size", "64x48", "--video-options",
                                             "crf=20:x264-params='ref=2:stats=x.log'", rawInput(d), d.file("o.mp4")};
         },
         "x264-params=ref=2:stats=x.log"},
        {"standard input that is OUTPUT",
         [](ScratchFolder& d) {
             writeFile(d.file("out.bgra"), naturalClip(64, 48, 3));
             return std::vector<std::string>{"--size", "64x48", "-", d.file("out.bgra")};
         },
         "standard input is OUTPUT", "out.bgra", streams("out.bgra")},
        {"standard output that is the input (>>)",
         [](ScratchFolder& d) {
             return std::vector<std::string>{"--size", "64x48", "--format", "matroska", rawInput(d), "-"};
         },
         "standard output is the input file", "out.bgra", streams("", "in.bgra")},
        {"standard input that is the preview",
         [](ScratchFolder& d) {
             runTonquillCommand({"--size", "64x48", rawInput(d, 1), d.file("p.png")});
             unlink(d.file("in.bgra").c_str());
             return std::vector<std::string>{"--preview", d.file("p.png"), "-", d.file("o.bgra")};
         },
         "standard input is the --preview picture", "out.bgra", streams("p.png")},
    };
    for (const ErrorCase& c : cases) expectCleanFailure(c);

    // An immutable OUTPUT, where the file system has the flag (and the
    // process may set it).
    ScratchFolder dir;
    writeFile(dir.file("kept.bgra"), oldBytes);
    if (!setImmutable(dir.file("kept.bgra"), true)) GTEST_SKIP() << "this file system or user cannot make a file immutable";
    rawInput(dir);
    const CommandResult immutable =
        runTonquillCommand({"--size", "64x48", "--force", dir.file("in.bgra"), dir.file("kept.bgra")});
    setImmutable(dir.file("kept.bgra"), false);
    EXPECT_EQ(immutable.status, 1);
    EXPECT_NE(immutable.err.find("cannot replace " + dir.file("kept.bgra") + ": it is immutable"), std::string::npos)
        << immutable.err;
    EXPECT_TRUE(readFile(dir.file("kept.bgra")) == oldBytes);
}

// Raw 64x48 frames through the named pipe `fifo` into the command run with
// `args`: the first `before` frames are written, `midway` runs, then the
// rest; the pipe holds less than `before` frames, so that the command is
// working through them when `midway` runs.
CommandResult runThroughPipe(const std::string& fifo, const std::vector<std::string>& args, int before, int after,
                             const std::function<void()>& midway, const CommandEnvironment& env = {}) {
    mkfifo(fifo.c_str(), 0600);
    // A command that stops early leaves the rest unread: a failed write here.
    signal(SIGPIPE, SIG_IGN);
    CommandResult result;
    std::thread command([&] { result = runTonquillCommand(args, env); });
    int fd = -1;
    for (int i = 0; i < 1000 && fd < 0; ++i) {
        fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) usleep(10000);
    }
    if (fd >= 0) {
        fcntl(fd, F_SETFL, 0);
        const std::vector<uint8_t> first = naturalClip(64, 48, before), rest = naturalClip(64, 48, after);
        EXPECT_EQ(write(fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
        midway();
        (void)!write(fd, rest.data(), rest.size());
        close(fd);
    }
    command.join();
    return result;
}

TEST(OutputPlacement, OutputIsReplacedOnlyWhenThePreviewCanBePutInPlaceToo) {
    ScratchFolder dir;
    writeFile(dir.file("out.mkv"), oldBytes);
    mkdir(dir.file("views").c_str(), 0755);
    // The preview's folder goes while the frames are worked.
    const CommandResult r =
        runThroughPipe(dir.file("in.bgra"),
                       {"--size", "64x48", "--preview", dir.file("views/p.png"), dir.file("in.bgra"), dir.file("out.mkv")},
                       8, 4, [&] { EXPECT_EQ(rmdir(dir.file("views").c_str()), 0) << std::strerror(errno); });
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(dir.file("views/p.png")), std::string::npos) << r.err;
    EXPECT_TRUE(readFile(dir.file("out.mkv")) == oldBytes);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.bgra", "out.mkv"}));
}

TEST(OutputPlacement, AFileIsReplacedWholeWhereverItIs) {
    // A regular file under /dev (shared memory) is a file like any other:
    // replaced by a new one, so that its other names keep the old bytes and
    // a failed run leaves it as it was.
    const std::string shm = "/dev/shm";
    struct stat info {};
    if (stat(shm.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) GTEST_SKIP() << "no /dev/shm here";
    setenv("TMPDIR", shm.c_str(), 1);
    ScratchFolder dir;
    unsetenv("TMPDIR");
    const std::string output = dir.file("k.bgra");
    writeFile(output, oldBytes);
    link(output.c_str(), dir.file("other-name.bgra").c_str());

    const CommandResult cut = runTonquillCommand({"--size", "64x49", rawInput(dir), output});
    EXPECT_NE(cut.status, 0);
    EXPECT_TRUE(readFile(output) == oldBytes);

    const CommandResult r = runTonquillCommand({"--size", "64x48", rawInput(dir), output});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(output).size(), size_t{64} * 48 * 4 * 3);
    EXPECT_TRUE(readFile(dir.file("other-name.bgra")) == oldBytes);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.bgra", "k.bgra", "other-name.bgra"}));
}

TEST(OutputPlacement, ANameIsOneFileNotAPattern) {
    // A picture literally named with a pattern's characters, beside the
    // pictures the pattern would stand for.
    ScratchFolder dir;
    const std::string raw = rawInput(dir, 1);
    for (const char* name : {"shot%d.png", "shot*.png", "shot?.png", "shot1.png", "shot2.png"}) {
        const std::vector<std::string> size{"--size", "64x48"};
        // shot1.png and shot2.png hold other frames than the literal names.
        const std::vector<std::string> extra =
            name[4] == '1' || name[4] == '2' ? std::vector<std::string>{"--boost", "300"} : std::vector<std::string>{};
        ASSERT_EQ(runTonquillCommand(size + extra + std::vector<std::string>{raw, dir.file(name)}).status, 0) << name;
    }
    // Each literal name reads as its copy under a plain name does.
    writeFile(dir.file("copy.png"), readFile(dir.file("shot%d.png")));
    const CommandResult plain = runTonquillCommand({dir.file("copy.png"), dir.file("plain.bgra")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    for (const char* name : {"shot%d.png", "shot*.png", "shot?.png"}) {
        SCOPED_TRACE(name);
        const CommandResult r = runTonquillCommand({dir.file(name), dir.file("back.bgra")});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readFile(dir.file("back.bgra")).size(), size_t{64} * 48 * 4) << "one picture read";
        EXPECT_TRUE(readFile(dir.file("back.bgra")) == readFile(dir.file("plain.bgra")));
    }
    // Written over one of the pictures a pattern would name: it was not read.
    const std::vector<uint8_t> second = readFile(dir.file("shot2.png"));
    const CommandResult r = runTonquillCommand({dir.file("shot%d.png"), dir.file("shot1.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readFile(dir.file("shot2.png")) == second);
}

TEST(OutputPlacement, AReplacedFileKeepsItsExtendedAttributes) {
    ScratchFolder dir;
    const std::string output = dir.file("out.bgra");
    writeFile(output, oldBytes);
    const char value[] = "kept";
    if (setxattr(output.c_str(), "user.tonquill-test", value, sizeof value, 0) != 0)
        GTEST_SKIP() << "this file system has no user attributes: " << std::strerror(errno);
    const bool withList = !findProgram("setfacl").empty() &&
                          runProgram({"setfacl", "-m", "u:65534:r,g:65534:rw", output}).status == 0;
    const CommandResult r = runTonquillCommand({"--size", "64x48", rawInput(dir), output});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    char read[16] = {};
    EXPECT_EQ(getxattr(output.c_str(), "user.tonquill-test", read, sizeof read), ssize_t(sizeof value));
    EXPECT_STREQ(read, "kept");
    if (withList) {
        const CommandResult list = runProgram({"getfacl", "--omit-header", "--numeric", output});
        EXPECT_NE(list.out.find("user:65534:r--"), std::string::npos) << list.out;
        EXPECT_NE(list.out.find("group:65534:rw-"), std::string::npos) << list.out;
    }
    EXPECT_EQ(readFile(output).size(), size_t{64} * 48 * 4 * 3);
}

// The process reading the named pipe `fifo`, or 0.
pid_t readerOf(const std::string& fifo) {
    DIR* proc = opendir("/proc");
    pid_t found = 0;
    while (const dirent* e = proc ? readdir(proc) : nullptr) {
        if (std::atoi(e->d_name) == getpid()) continue;  // the writer
        const std::string fds = std::string("/proc/") + e->d_name + "/fd";
        DIR* d = opendir(fds.c_str());
        while (const dirent* f = d ? readdir(d) : nullptr) {
            char target[4096] = {};
            if (readlink((fds + "/" + f->d_name).c_str(), target, sizeof target - 1) > 0 && fifo == target)
                found = static_cast<pid_t>(std::atoi(e->d_name));
        }
        if (d) closedir(d);
        if (found) break;
    }
    if (proc) closedir(proc);
    return found;
}

TEST(OutputPlacement, ASignalIgnoredAtTheStartStaysIgnored) {
    // Started as nohup starts it: the hangup of its terminal does not end it.
    ScratchFolder dir;
    CommandEnvironment nohup;
    nohup.ignoredSignals = {SIGHUP};
    const std::string fifo = dir.file("in.bgra");
    const CommandResult r = runThroughPipe(fifo, {"--size", "64x48", fifo, dir.file("out.mkv")}, 8, 2, [&] {
        const pid_t pid = readerOf(fifo);
        EXPECT_NE(pid, 0);
        if (pid) kill(pid, SIGHUP);
        usleep(100000);
    }, nohup);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fileExists(dir.file("out.mkv")));
}

// An NTFS file system in an image file, mounted through FUSE on a folder of
// its own for the test's life, as a Windows disk is on Linux: a file system
// without unnamed files.
class NtfsFolder {
public:
    NtfsFolder() {
        if (geteuid() != 0 || findProgram("mkntfs").empty() || findProgram("ntfs-3g").empty()) {
            why_ = "needs root and ntfs-3g to mount an NTFS file system";
            return;
        }
        image_ = scratch_.file("ntfs.img");
        mountPoint_ = scratch_.file("mounted");
        mkdir(mountPoint_.c_str(), 0755);
        writeFile(image_, {});
        (void)!truncate(image_.c_str(), 16 << 20);
        const CommandResult made = runProgram({"mkntfs", "-F", "-q", "-f", image_});
        const CommandResult mounted = runProgram({"ntfs-3g", image_, mountPoint_});
        if (made.status != 0 || mounted.status != 0) {
            why_ = "cannot make and mount an NTFS file system here: " + made.err + mounted.err;
            return;
        }
        mounted_ = true;
    }
    ~NtfsFolder() {
        if (mounted_) umount2(mountPoint_.c_str(), MNT_DETACH);
    }
    bool ready() const { return mounted_; }
    const std::string& why() const { return why_; }
    std::string file(const std::string& name) const { return mountPoint_ + "/" + name; }
    std::vector<std::string> entries() const { return folderEntries(mountPoint_); }

private:
    ScratchFolder scratch_;
    std::string image_, mountPoint_, why_;
    bool mounted_ = false;
};

TEST(OutputPlacement, AFileSystemWithoutUnnamedFilesIsLeftClean) {
    NtfsFolder ntfs;
    if (!ntfs.ready()) GTEST_SKIP() << ntfs.why();
    ScratchFolder dir;
    const std::string input = rawInput(dir, 3);
    // A run that succeeds, one that fails, and runs stopped by each signal
    // a user sends: OUTPUT whole or as it was, and no hidden file.
    const CommandResult ok = runTonquillCommand({"--size", "64x48", input, ntfs.file("out.mkv")});
    ASSERT_EQ(ok.status, 0) << ok.err;
    const std::vector<uint8_t> whole = readFile(ntfs.file("out.mkv"));
    const CommandResult failed = runTonquillCommand({"--size", "64x49", input, ntfs.file("out.mkv")});
    EXPECT_NE(failed.status, 0);
    EXPECT_EQ(ntfs.entries(), std::vector<std::string>{"out.mkv"});
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM}) {
        SCOPED_TRACE(strsignal(signalNumber));
        const std::string fifo = dir.file("pipe.bgra");
        unlink(fifo.c_str());
        const CommandResult r = runThroughPipe(fifo, {"--size", "64x48", fifo, ntfs.file("out.mkv")}, 8, 2, [&] {
            const pid_t pid = readerOf(fifo);
            EXPECT_NE(pid, 0);
            if (pid) kill(pid, signalNumber);
            usleep(200000);
        });
        EXPECT_EQ(r.status, 128 + signalNumber) << r.err;
        EXPECT_EQ(ntfs.entries(), std::vector<std::string>{"out.mkv"});
        EXPECT_TRUE(readFile(ntfs.file("out.mkv")) == whole);
    }
}

}  // namespace
