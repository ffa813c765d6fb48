// What the names on the command line stand for: "-" for the standard
// streams, symbolic links followed to the file they lead to, and whether two
// names are one file.
#pragma once

#include <string>

// "-" as INPUT is standard input, as OUTPUT standard output.
constexpr const char* standardStream = "-";
inline bool isStandardStream(const std::string& path) { return path == standardStream; }

// The name as messages show it: the path, or what "-" stands for.
std::string inputName(const std::string& path);
std::string outputName(const std::string& path);

// The file that `path` leads to: while its last part is a symbolic link,
// the link's target (a relative one taken from the link's folder). A link
// to nothing gives the name of the file that writing through it creates.
std::string followLinks(const std::string& path);

// The last part of `path`, its file's own name.
std::string fileNameOf(const std::string& path);

// The folder part of `path` ("." where it has none), for a file made beside it.
std::string folderOf(const std::string& path);

// Whether two names are one file: the same file where both exist (device
// and inode, or volume and file index), else the same absolute path once
// links are followed.
bool sameFile(const std::string& a, const std::string& b);

// Whether the descriptor `fd` (0 or 1: the standard streams) is the
// regular file that `path` names.
bool isFileOfDescriptor(int fd, const std::string& path);
// Whether two descriptors are one regular file.
bool descriptorsShareFile(int a, int b);
