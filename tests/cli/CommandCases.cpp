#include "CommandCases.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "hostkit/SyntheticFrames.h"

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<uint8_t> naturalClip(int32_t w, int32_t h, int frames) {
    std::vector<uint8_t> clip(size_t(w) * h * 4 * frames);
    for (int f = 0; f < frames; ++f) fillNaturalFrame(clip.data() + size_t(w) * h * 4 * f, w, h, w * 4, 3u + f);
    return clip;
}

std::string rawInput(ScratchFolder& dir, int frames) {
    writeFile(dir.file("in.bgra"), naturalClip(64, 48, frames));
    return dir.file("in.bgra");
}

std::vector<std::string> rawRun(ScratchFolder& dir, std::vector<std::string> extra) {
    std::vector<std::string> args{"--size", "64x48"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {rawInput(dir), dir.file("out.bgra")});
    return args;
}

namespace {

// Every entry of the folder: a regular file's contents and permissions, a
// link's target, and the kind of anything else (a device or a pipe is not
// read).
std::map<std::string, std::string> snapshot(const ScratchFolder& dir) {
    std::map<std::string, std::string> entries;
    for (const std::string& name : dir.entries()) {
        const std::string path = dir.file(name);
        struct stat info {};
        lstat(path.c_str(), &info);
        std::string& entry = entries[name];
        entry = std::to_string(info.st_mode) + ":";
        if (S_ISREG(info.st_mode)) {
            const std::vector<uint8_t> bytes = readFile(path);
            entry.append(bytes.begin(), bytes.end());
        } else if (S_ISLNK(info.st_mode)) {
            char target[4096] = {};
            entry += std::string(target, static_cast<size_t>(std::max<ssize_t>(0, readlink(path.c_str(), target, sizeof target))));
        }
    }
    return entries;
}

}  // namespace

void expectCleanFailure(const ErrorCase& c) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    const std::vector<std::string> args = c.prepare(dir);
    const auto before = snapshot(dir);
    // The standard streams' files, named relative to the case's folder.
    CommandEnvironment env = c.env;
    for (std::string* name : {&env.standardInput, &env.appendOutputTo})
        if (!name->empty() && (*name)[0] != '/') *name = dir.file(*name);
    // Run in the folder, so that a file written anywhere nearby shows.
    if (env.workingFolder.empty()) env.workingFolder = dir.path();
    const CommandResult r = runTonquillCommand(args, env);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
    EXPECT_EQ(r.err.rfind("tonquill: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << "message: " << r.err;
    // Nothing new in the folder, no temporary file, nothing changed.
    EXPECT_TRUE(snapshot(dir) == before) << r.err;
}
