// The help action's command line: the help file beside the module file,
// opened in Notepad, and nothing at all when a path won't fit.
#include "ui/HelpCommand.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

constexpr std::size_t helpNameLength = std::strlen("Tonquill.txt");
constexpr std::size_t editorLength = std::strlen("Notepad ");

struct Buffers {
    char fullPath[helpBufferSize];
    char helpPath[helpBufferSize];
    char commandLine[helpBufferSize];
    char guard[16];  // right after commandLine: must stay untouched
};

// A folder of exactly `length` characters, ending in a backslash.
std::string folderOfLength(std::size_t length) {
    std::string folder = "C:\\";
    while (folder.size() < length - 1) folder += 'v';
    return folder + "\\";
}

// Runs the builder on `modulePath` as GetFullPathName would hand it over.
bool compose(Buffers& b, const std::string& modulePath, bool withFilePart = true) {
    std::memset(&b, '#', sizeof b);
    std::memcpy(b.fullPath, modulePath.c_str(), modulePath.size() + 1);
    const char* filePart = withFilePart ? std::strrchr(b.fullPath, '\\') + 1 : nullptr;
    return composeHelpCommand(b.fullPath, filePart, b.helpPath, b.commandLine);
}

TEST(HelpCommand, FolderWithBlanksGoesIntoTheCommandLineUnquoted) {
    struct Case { const char* module; const char* help; const char* command; };
    const Case cases[] = {
        {"D:\\Video\\plugins\\Tonquill.vdf", "D:\\Video\\plugins\\Tonquill.txt",
         "Notepad D:\\Video\\plugins\\Tonquill.txt"},
        {"C:\\Program Files\\Video Host\\plugins64\\Tonquill.vdf",
         "C:\\Program Files\\Video Host\\plugins64\\Tonquill.txt",
         "Notepad C:\\Program Files\\Video Host\\plugins64\\Tonquill.txt"},
        {"C:\\Tonquill.vdf", "C:\\Tonquill.txt", "Notepad C:\\Tonquill.txt"},
    };
    for (const Case& c : cases) {
        Buffers b;
        ASSERT_TRUE(compose(b, c.module)) << c.module;
        EXPECT_STREQ(b.helpPath, c.help);
        EXPECT_STREQ(b.commandLine, c.command);
    }
}

TEST(HelpCommand, WorksInPlaceInTheFullPathBuffer) {
    char path[helpBufferSize] = "E:\\Tools\\Tonquill.vdf";
    char command[helpBufferSize];
    ASSERT_TRUE(composeHelpCommand(path, path + 9, path, command));
    EXPECT_STREQ(path, "E:\\Tools\\Tonquill.txt");
    EXPECT_STREQ(command, "Notepad E:\\Tools\\Tonquill.txt");
}

TEST(HelpCommand, PathsThatExactlyFillTheBuffersAndOneCharacterMore) {
    // The command line is the longer of the two: it fills its 255 characters
    // when the folder has 255 - "Notepad " - "Tonquill.txt" characters.
    const std::size_t longestFolder = helpBufferSize - 1 - editorLength - helpNameLength;
    Buffers b;
    ASSERT_TRUE(compose(b, folderOfLength(longestFolder) + "Tonquill.vdf"));
    EXPECT_EQ(std::strlen(b.commandLine), helpBufferSize - 1);
    EXPECT_EQ(std::strlen(b.helpPath), helpBufferSize - 1 - editorLength);
    EXPECT_EQ(std::string(b.commandLine), "Notepad " + std::string(b.helpPath));
    EXPECT_EQ(std::string(b.guard, sizeof b.guard), std::string(sizeof b.guard, '#'));

    // One more character in the folder: nothing is written at all.
    EXPECT_FALSE(compose(b, folderOfLength(longestFolder + 1) + "Tonquill.vdf"));
    EXPECT_EQ(std::string(b.helpPath, helpBufferSize), std::string(helpBufferSize, '#'));
    EXPECT_EQ(std::string(b.commandLine, helpBufferSize), std::string(helpBufferSize, '#'));
    EXPECT_EQ(std::string(b.guard, sizeof b.guard), std::string(sizeof b.guard, '#'));
}

TEST(HelpCommand, FolderThatFillsTheWholePathBufferDoesNothing) {
    Buffers b;
    EXPECT_FALSE(compose(b, folderOfLength(helpBufferSize - 2) + "x"));
    EXPECT_EQ(std::string(b.commandLine, helpBufferSize), std::string(helpBufferSize, '#'));
}

TEST(HelpCommand, NoFileNamePartDoesNothing) {
    Buffers b;
    EXPECT_FALSE(compose(b, "D:\\Video\\Tonquill.vdf", false));
    EXPECT_EQ(std::string(b.helpPath, helpBufferSize), std::string(helpBufferSize, '#'));
    EXPECT_EQ(std::string(b.commandLine, helpBufferSize), std::string(helpBufferSize, '#'));
}

}  // namespace
