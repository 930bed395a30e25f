#pragma once
// Opening the program's own files on POSIX without following another user's symbolic link.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace platform {

// As open(2), but a symbolic link in the file's place is followed only when it is this
// process's user's own, as the kernel's protected_symlinks does in sticky folders: a link that
// an administrator made to put the log on another disk still works, one that another user
// planted fails with ELOOP.
inline int OpenOwnFile(const std::string& path, int flags, mode_t mode = 0) {
  int fd = ::open(path.c_str(), flags | O_NOFOLLOW, mode);
  if (fd >= 0 || errno != ELOOP) return fd;
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode) || link.st_uid != ::geteuid()) {
    errno = ELOOP;
    return -1;
  }
  return ::open(path.c_str(), flags, mode);
}

}  // namespace platform
