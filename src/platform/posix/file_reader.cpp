#include "platform/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

class PosixFileReader : public FileReader {
 public:
  explicit PosixFileReader(int fd) : fd_(fd) {}
  ~PosixFileReader() override { ::close(fd_); }
  PosixFileReader(const PosixFileReader&) = delete;
  PosixFileReader& operator=(const PosixFileReader&) = delete;

  int64_t Size() override {
    struct stat info {};
    if (::fstat(fd_, &info) == 0) return static_cast<int64_t>(info.st_size);
    lastError_ = LastSystemError();
    return -1;
  }
  int64_t ReadAt(int64_t offset, char* buffer, int64_t size) override {
    for (;;) {
      ssize_t got = ::pread(fd_, buffer, static_cast<size_t>(size), static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) lastError_ = LastSystemError();
      return got;
    }
  }
  SystemError LastError() const override { return lastError_; }

 private:
  int fd_;
  SystemError lastError_;
};

}  // namespace

Result<std::unique_ptr<FileReader>> OpenFileReader(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return LastSystemError();
  struct stat info {};
  // A folder opens for reading but reads fail: say so at once.
  SystemError error;
  if (::fstat(fd, &info) != 0) {
    error = LastSystemError();
  } else if (S_ISDIR(info.st_mode)) {
    error = SystemErrorOf(EISDIR);
  }
  if (error.Failed()) {
    ::close(fd);
    return error;
  }
  return std::unique_ptr<FileReader>(std::make_unique<PosixFileReader>(fd));
}

}  // namespace platform
