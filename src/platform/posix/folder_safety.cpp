#include "platform/folder_safety.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/system_error.h"

namespace platform {
namespace {

constexpr uid_t kRoot = 0;

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Group write counts unless the group is root's.
bool OthersMayWrite(const struct stat& info) {
  return (info.st_mode & S_IWOTH) != 0 || ((info.st_mode & S_IWGRP) != 0 && info.st_gid != 0);
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::optional<std::string> FolderOthersMayChange(const std::string& folder) {
  if (::geteuid() != kRoot) return std::nullopt;
  std::string path = WithoutTrailingSlash(folder);
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return path + ": " + SystemErrorText(errno);
  const uid_t owner = info.st_uid;
  if (OthersMayWrite(info))
    return "other users may write to " + path + " (mode " + ModeText(info.st_mode) +
           "), and run as root the program would follow the links they could plant there; "
           "make it writable by its owner only: chmod go-w " +
           path;
  // The parents: one that another user may change lets that user put another folder here.
  while (path != "/") {
    size_t slash = path.rfind('/');
    path = slash == 0 ? "/" : path.substr(0, slash);
    if (::lstat(path.c_str(), &info) != 0) return path + ": " + SystemErrorText(errno);
    const bool ownerTrusted = info.st_uid == kRoot || info.st_uid == owner;
    const bool sticky = (info.st_mode & S_ISVTX) != 0;
    if (!ownerTrusted || (OthersMayWrite(info) && !sticky))
      return "other users may change " + path + ", a parent of " + WithoutTrailingSlash(folder) +
             " (mode " + ModeText(info.st_mode) + ", owner uid " + std::to_string(info.st_uid) +
             "), and run as root the program would follow the links they could plant there; "
             "use a folder whose parents only root may change";
  }
  return std::nullopt;
}

bool IsOthersLink(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && info.st_uid != ::geteuid();
}

}  // namespace platform
