#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/own_file.h"

namespace platform {
namespace {

constexpr char kTemporarySuffix[] = ".tmp";
constexpr mode_t kFileMode = 0644;

std::string TemporaryPath(const std::string& path) {
  return path + kTemporarySuffix;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

bool WriteTemporary(const std::string& temporary, std::string_view content) {
  int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, content) && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  return ok;
}

// The rename is durable only once the folder entry itself is on disk.
void SyncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

namespace {

std::optional<std::string> ReadAll(const std::string& path, bool ownLinksOnly) {
  int fd = ownLinksOnly ? OpenOwnFile(path, O_RDONLY | O_CLOEXEC)
                        : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    content.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return content;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path) {
  return ReadAll(path, false);
}

std::optional<std::string> ReadProgramFile(const std::string& path) {
  return ReadAll(path, true);
}

bool ReplaceFileSafely(const std::string& path, std::string_view content) {
  std::string temporary = TemporaryPath(path);
  if (!WriteTemporary(temporary, content) || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  SyncFolder(FolderOf(path));
  return true;
}

void RemoveStaleTemporary(const std::string& path) {
  ::unlink(TemporaryPath(path).c_str());
}

}  // namespace platform
