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

SystemError WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return LastSystemError();
    }
    content.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

SystemError WriteTemporary(const std::string& temporary, std::string_view content) {
  int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  if (fd < 0) return LastSystemError();
  SystemError error = WriteAll(fd, content);
  if (!error.Failed() && ::fsync(fd) != 0) error = LastSystemError();
  // A full disk may show only at the close (a network file system).
  if (::close(fd) != 0 && !error.Failed()) error = LastSystemError();
  return error;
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

Result<std::string> ReadAll(const std::string& path, bool ownLinksOnly) {
  int fd = ownLinksOnly ? OpenOwnFile(path, O_RDONLY | O_CLOEXEC)
                        : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return LastSystemError();
  std::string content;
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      SystemError error = LastSystemError();
      ::close(fd);
      return error;
    }
    if (got == 0) break;
    content.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return content;
}

}  // namespace

Result<std::string> ReadWholeFile(const std::string& path) {
  return ReadAll(path, false);
}

Result<std::string> ReadProgramFile(const std::string& path) {
  return ReadAll(path, true);
}

SystemError ReplaceFileSafely(const std::string& path, std::string_view content) {
  std::string temporary = TemporaryPath(path);
  SystemError error = WriteTemporary(temporary, content);
  if (!error.Failed() && ::rename(temporary.c_str(), path.c_str()) != 0) error = LastSystemError();
  if (error.Failed()) {
    ::unlink(temporary.c_str());
    return error;
  }
  SyncFolder(FolderOf(path));
  return {};
}

void RemoveStaleTemporary(const std::string& path) {
  ::unlink(TemporaryPath(path).c_str());
}

}  // namespace platform
