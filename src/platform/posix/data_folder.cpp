#include "platform/data_folder.h"

#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

namespace platform {
namespace {

// What the program needs of a user's entry, copied out: initgroups reads the user database
// again, which may reuse getpwuid's buffer.
struct UserEntry {
  std::string Name;
  std::string Home;
  gid_t Group = 0;
};

std::optional<UserEntry> FindUser(uid_t uid) {
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int failure = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    if (failure == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (failure != 0 || found == nullptr) return std::nullopt;
    return UserEntry{entry.pw_name, entry.pw_dir, entry.pw_gid};
  }
}

}  // namespace

Result<std::string> ResolveDataFolder(const std::string& folder) {
  char resolved[PATH_MAX];
  struct stat info {};
  if (::realpath(folder.c_str(), resolved) == nullptr || ::stat(resolved, &info) != 0)
    return LastSystemError();
  if (!S_ISDIR(info.st_mode)) return SystemErrorOf(ENOTDIR);
  // Root becomes the folder's owner before it reads anything (ActAsFolderOwner); anyone else
  // must be able to read it as they are, or the program would run on default settings.
  if (::geteuid() != 0 && ::access(resolved, R_OK | X_OK) != 0) return LastSystemError();
  std::string path = resolved;
  if (path.back() != '/') path += '/';
  return path;
}

SystemError ActAsFolderOwner(const std::string& folder, std::string* switchedTo) {
  switchedTo->clear();
  struct stat info {};
  if (::geteuid() != 0) return {};
  if (::stat(folder.c_str(), &info) != 0) return LastSystemError();
  if (info.st_uid == 0) return {};
  // Groups first: once the uid is given up, they can no longer be changed.
  const std::optional<UserEntry> owner = FindUser(info.st_uid);
  const std::string name = owner ? owner->Name : std::to_string(info.st_uid);
  const gid_t group = owner ? owner->Group : info.st_gid;
  const bool groupsSet =
      owner ? ::initgroups(owner->Name.c_str(), group) == 0 : ::setgroups(0, nullptr) == 0;
  if (!groupsSet || ::setgid(group) != 0 || ::setuid(info.st_uid) != 0) return LastSystemError();
  // For good: a process that could become root again would write root's files after all.
  if (::setuid(0) == 0 || ::geteuid() == 0 || ::getuid() == 0)
    return OwnError("root privileges could not be dropped");
  // The per-user key of earlier versions is looked up in that user's home, not root's.
  ::unsetenv("XDG_CONFIG_HOME");
  if (owner) ::setenv("HOME", owner->Home.c_str(), 1);
  *switchedTo = name;
  return {};
}

}  // namespace platform
