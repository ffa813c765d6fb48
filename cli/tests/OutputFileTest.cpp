// Outputs appear whole or not at all; devices and pipes are written in place.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "cli/OutputFile.h"

namespace {

// mkdtemp fills in the XXXXXX of the local array and returns it; the path is copied into the
// returned string before the array goes away.
std::string scratchFolder() {
    char pattern[] = "/tmp/tonquill-output-XXXXXX";
    return mkdtemp(pattern);
}

// Any kind of entry counts, so this sees a temporary left behind as well as a target moved into
// place.
bool exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

TEST(OutputFile, WritesBesideTheDestinationAndMovesIntoPlaceOnCommit) {
    const std::string dir = scratchFolder();
    const std::string target = dir + "/clip.mp4";
    std::string temporary, error;
    {
        OutputFile out;
        ASSERT_TRUE(out.prepare(target, error)) << error;
        EXPECT_FALSE(out.isDirect());
        temporary = out.writePath();
        // Same folder, same extension, and nothing yet under the real name.
        EXPECT_EQ(temporary.rfind(dir + "/.tonquill-", 0), 0u) << temporary;
        EXPECT_EQ(temporary.substr(temporary.size() - 9), "-clip.mp4");
        EXPECT_TRUE(exists(temporary));
        EXPECT_FALSE(exists(target));
        // Written through the temporary path; the target gets this text only through the commit.
        std::ofstream(temporary) << "done";
        ASSERT_TRUE(out.commit(error)) << error;
    }
    EXPECT_FALSE(exists(temporary));
    std::string text;
    std::ifstream(target) >> text;
    EXPECT_EQ(text, "done");

    {
        // Without a commit the old file stays and the temporary one goes.
        OutputFile out;
        // The target now exists, so this prepare runs against a file already in place.
        ASSERT_TRUE(out.prepare(target, error));
        temporary = out.writePath();
        std::ofstream(temporary) << "half";
    }
    // The closing brace above ended the uncommitted OutputFile, and that removed the temporary
    // file.
    EXPECT_FALSE(exists(temporary));
    std::ifstream(target) >> text;
    EXPECT_EQ(text, "done");
    unlink(target.c_str());
    // rmdir removes only an empty folder, so this succeeds only once both files are gone.
    rmdir(dir.c_str());
}

TEST(OutputFile, DevicesAreWrittenDirectlyAndFoldersRefused) {
    std::string error;
    OutputFile device;
    ASSERT_TRUE(device.prepare("/dev/null", error));
    EXPECT_TRUE(device.isDirect());
    // A device keeps its own path: nothing is written beside it and commit has nothing to move.
    EXPECT_EQ(device.writePath(), "/dev/null");
    EXPECT_TRUE(device.commit(error));

    OutputFile folder;
    EXPECT_FALSE(folder.prepare("/tmp", error));
    EXPECT_NE(error.find("it is a folder"), std::string::npos) << error;
    OutputFile missing;
    EXPECT_FALSE(missing.prepare("/nonexistent-folder/out.mp4", error));
    EXPECT_NE(error.find("its folder does not exist"), std::string::npos) << error;
}

}  // namespace
