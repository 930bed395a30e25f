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
    struct stat status {};
    return ::fstat(fd_, &status) == 0 ? static_cast<int64_t>(status.st_size) : -1;
  }

  std::string ReadAt(int64_t offset, size_t length) override {
    std::string bytes(length, '\0');
    size_t got = 0;
    while (got < length) {
      const ssize_t read = ::pread(fd_, bytes.data() + got, length - got,
                                   static_cast<off_t>(offset + static_cast<int64_t>(got)));
      if (read < 0 && errno == EINTR) continue;
      if (read <= 0) break;
      got += static_cast<size_t>(read);
    }
    bytes.resize(got);
    return bytes;
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<FileReader> OpenFileReader(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixFileReader>(fd);
}

}  // namespace platform
