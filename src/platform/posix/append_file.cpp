#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/posix/own_file.h"

namespace platform {
namespace {

constexpr mode_t kLogFileMode = 0644;

// O_APPEND puts every write at the end; read access is only for looking at the last byte.
class PosixAppendFile final : public AppendFile {
 public:
  explicit PosixAppendFile(int fd) : fd_(fd) {}
  ~PosixAppendFile() override { ::close(fd_); }
  PosixAppendFile(const PosixAppendFile&) = delete;
  PosixAppendFile& operator=(const PosixAppendFile&) = delete;

  int64_t Size() override {
    struct stat info;
    if (::fstat(fd_, &info) != 0) return Failure();
    return static_cast<int64_t>(info.st_size);
  }

  int LastByte() override {
    int64_t size = Size();
    if (size <= 0) return -1;
    unsigned char byte = 0;
    ssize_t got;
    do {
      got = ::pread(fd_, &byte, 1, static_cast<off_t>(size - 1));
    } while (got < 0 && errno == EINTR);
    if (got < 0) return static_cast<int>(Failure());
    return got == 1 ? byte : -1;
  }

  // One write() call: the caller needs to know how much of its line the OS took.
  int64_t Append(std::string_view bytes) override {
    ssize_t written;
    do {
      written = ::write(fd_, bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    return written < 0 ? Failure() : static_cast<int64_t>(written);
  }

  bool Truncate(int64_t size) override {
    int result;
    do {
      result = ::ftruncate(fd_, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    if (result != 0) Failure();
    return result == 0;
  }

  SystemError LastError() const override { return lastError_; }

 private:
  int64_t Failure() {
    lastError_ = LastSystemError();
    return -1;
  }

  int fd_;
  SystemError lastError_;
};

}  // namespace

Result<std::unique_ptr<AppendFile>> OpenAppendFile(const std::string& path) {
  // A link that another user planted under the log's name must not send the readings elsewhere.
  constexpr int kFlags = O_APPEND | O_CREAT | O_CLOEXEC;
  int fd = OpenOwnFile(path, O_RDWR | kFlags, kLogFileMode);
  // A file we may write but not read still takes lines; only its last byte stays unknown.
  if (fd < 0 && errno == EACCES) fd = OpenOwnFile(path, O_WRONLY | kFlags, kLogFileMode);
  if (fd < 0) return LastSystemError();
  return std::unique_ptr<AppendFile>(std::make_unique<PosixAppendFile>(fd));
}

}  // namespace platform
