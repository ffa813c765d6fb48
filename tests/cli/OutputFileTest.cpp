// Outputs appear whole or not at all; devices and pipes are written in place.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/OutputFile.h"

namespace {

// A fresh folder under /tmp, removed with its files when the object goes.
class ScratchFolder {
public:
    // mkdtemp replaces the trailing XXXXXX in the writable array with unique characters and
    // creates the folder, so each object gets a folder of its own.
    ScratchFolder() {
        char pattern[] = "/tmp/tonquill-output-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~ScratchFolder() {
        // Entries are unlinked first because rmdir removes only an empty folder.
        for (const std::string& name : entries()) unlink(file(name).c_str());
        rmdir(path_.c_str());
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        if (DIR* d = opendir(path_.c_str())) {
            while (const dirent* e = readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
            closedir(d);
        }
        // Sorting makes the list independent of readdir's order, so tests can compare it with a
        // fixed vector.
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string path_;
};

bool exists(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links; any failure, including a missing file, counts as absent.
    return stat(path.c_str(), &info) == 0;
}

std::string contents(const std::string& path) {
    std::string text;
    // Only the first whitespace-separated word is read, so "done" comes back as "done"; a missing
    // file gives an empty string.
    std::ifstream(path) >> text;
    return text;
}

TEST(OutputFile, NothingUnderTheRealNameUntilCommitAndNothingLeftWithout) {
    ScratchFolder dir;
    const std::string target = dir.file("clip.mp4");
    std::string error;
    {
        OutputFile out;
        ASSERT_TRUE(out.prepare(target, false, error)) << error;
        EXPECT_FALSE(out.isDirect());
        // Written through its own name; the folder shows nothing yet (a
        // hidden file at most, where the system has no unnamed files).
        EXPECT_NE(out.writePath(), target);
        EXPECT_FALSE(exists(target));
        std::ofstream(out.writePath()) << "done";
        std::vector<std::string> notes;
        // commitOutputs receives every prepared output at once; empty notes mean nothing was worth
        // reporting.
        ASSERT_TRUE(commitOutputs({&out}, notes, error)) << error;
        EXPECT_TRUE(notes.empty());
    }
    EXPECT_EQ(contents(target), "done");
    // Only the real name remains, so no temporary file was left beside it.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"clip.mp4"});

    {
        // Without a commit the old file stays and the new one goes.
        OutputFile out;
        ASSERT_TRUE(out.prepare(target, false, error));
        std::ofstream(out.writePath()) << "half";
    }
    EXPECT_EQ(contents(target), "done");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"clip.mp4"});
}

TEST(OutputFile, DevicesAreWrittenDirectlyFoldersAndProtectedFilesRefused) {
    std::string error;
    for (const char* direct : {"/dev/null", "-"}) {
        OutputFile device;
        ASSERT_TRUE(device.prepare(direct, false, error));
        EXPECT_TRUE(device.isDirect());
        // For a device or "-" the write path is the name itself, with no temporary file.
        EXPECT_EQ(device.writePath(), direct);
        std::vector<std::string> notes;
        EXPECT_TRUE(commitOutputs({&device}, notes, error));
    }

    OutputFile folder;
    EXPECT_FALSE(folder.prepare("/tmp", false, error));
    EXPECT_NE(error.find("it is a folder"), std::string::npos) << error;
    OutputFile missing;
    EXPECT_FALSE(missing.prepare("/nonexistent-folder/out.mp4", false, error));
    EXPECT_NE(error.find("its folder does not exist"), std::string::npos) << error;

    ScratchFolder dir;
    const std::string protectedFile = dir.file("kept.png");
    std::ofstream(protectedFile) << "old";
    // Mode 0444 makes the file read-only, which check reports unless force is true.
    chmod(protectedFile.c_str(), 0444);
    // check is static, so a name can be judged without preparing an output.
    EXPECT_FALSE(OutputFile::check(protectedFile, false, error));
    EXPECT_EQ(error, protectedFile + " is write-protected; add --force to replace it");
    EXPECT_TRUE(OutputFile::check(protectedFile, true, error));
}

}  // namespace
