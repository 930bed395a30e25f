#include "platform/data_folder.h"

#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

std::optional<std::string> ResolveDataFolder(const std::string& folder, std::string* error) {
  char resolved[PATH_MAX];
  struct stat info {};
  if (::realpath(folder.c_str(), resolved) == nullptr || ::stat(resolved, &info) != 0) {
    *error = std::strerror(errno);
    return std::nullopt;
  }
  if (!S_ISDIR(info.st_mode)) {
    *error = std::strerror(ENOTDIR);
    return std::nullopt;
  }
  // Root becomes the folder's owner before it reads anything (ActAsFolderOwner); anyone else
  // must be able to read it as they are, or the program would run on default settings.
  if (::geteuid() != 0 && ::access(resolved, R_OK | X_OK) != 0) {
    *error = std::strerror(errno);
    return std::nullopt;
  }
  std::string path = resolved;
  if (path.back() != '/') path += '/';
  return path;
}

bool ActAsFolderOwner(const std::string& folder, std::string* switchedTo, std::string* error) {
  switchedTo->clear();
  struct stat info {};
  if (::geteuid() != 0) return true;
  if (::stat(folder.c_str(), &info) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  if (info.st_uid == 0) return true;
  // Groups first: once the uid is given up, they can no longer be changed.
  const passwd* owner = ::getpwuid(info.st_uid);
  std::string name = owner != nullptr ? owner->pw_name : std::to_string(info.st_uid);
  gid_t group = owner != nullptr ? owner->pw_gid : info.st_gid;
  bool groupsSet =
      owner != nullptr ? ::initgroups(owner->pw_name, group) == 0 : ::setgroups(0, nullptr) == 0;
  if (!groupsSet || ::setgid(group) != 0 || ::setuid(info.st_uid) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  // For good: a process that could become root again would write root's files after all.
  if (::setuid(0) == 0 || ::geteuid() == 0 || ::getuid() == 0) {
    *error = "root privileges could not be dropped";
    return false;
  }
  // The per-user key of earlier versions is looked up in that user's home, not root's.
  ::unsetenv("XDG_CONFIG_HOME");
  if (owner != nullptr) ::setenv("HOME", owner->pw_dir, 1);
  *switchedTo = name;
  return true;
}

}  // namespace platform
