#pragma once
// Whether two paths name the same file: the same file by identity, however it is reached (a
// symbolic link, a hard link, another spelling of the path), not by comparing the names.
#include <string>

namespace platform {

enum class SameFile {
  Yes,
  No,       // both exist and differ, or the second does not exist yet
  Unknown,  // the first cannot be examined
};

// Paths are UTF-8 on Windows. A file opened by another program for writing is still examined
// (Windows: opened with every share mode and no access to its content).
SameFile IsSameFile(const std::string& first, const std::string& second);

}  // namespace platform
