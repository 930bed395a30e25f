#include "platform/file_identity.h"

#include <sys/stat.h>

namespace platform {

// stat follows symbolic links; device and inode name the file itself, so a hard link matches.
SameFile IsSameFile(const std::string& first, const std::string& second) {
  struct stat a {};
  struct stat b {};
  if (::stat(first.c_str(), &a) != 0) return SameFile::Unknown;
  if (::stat(second.c_str(), &b) != 0) return SameFile::No;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino ? SameFile::Yes : SameFile::No;
}

}  // namespace platform
