#pragma once
// Whether the program, run as root, may work in a folder (Linux program only). Another user who
// may write the folder, or rename one of its parents, could plant a symbolic link under the name
// of a program file and have root write through it; the program's own files are also opened
// without following another user's links (platform/files.h), but such a folder is refused
// outright.
#include <optional>
#include <string>

namespace platform {

// Nothing when the program does not run as root, or when only root and the folder's owner may
// change the folder and its parents (a parent with the sticky bit, as /tmp, lets nobody rename
// what is not theirs). Otherwise why not, naming the folder, its mode and the command that
// fixes it. folder: an absolute path without links, as ResolveDataFolder gives it.
std::optional<std::string> FolderOthersMayChange(const std::string& folder);

// True when path itself is a symbolic link that another user made (one the program's file
// opening does not follow).
bool IsOthersLink(const std::string& path);

}  // namespace platform
