// What a file carries besides its bytes and permission bits, and what its
// file system allows, as far as a replacement must respect them.
#pragma once

#include <string>
#include <vector>

// Gives the open file `fd` the extended attributes of the file at `from`,
// its access control list among them. Each one that cannot be given is
// described in `lost` ("access control list (Operation not supported)").
void copyExtendedAttributes(const std::string& from, int fd, std::vector<std::string>& lost);

// Whether the file or folder at `path` may not be renamed over or changed:
// immutable or append-only. False where the system cannot tell.
bool isUnchangeable(const std::string& path);

// The longest name a file in `folder` may have, in bytes; 0 where unknown.
long longestName(const std::string& folder);

// The longest path the system opens, in bytes, counting the whole absolute
// path; 0 where there is no such limit.
long longestPath();
