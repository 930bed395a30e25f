#pragma once
// Reading a file piece by piece from any position, so a large file never has to fit in memory.
// The file may be growing: another program (the monitor) may hold it open for appending.
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class FileReader {
 public:
  virtual ~FileReader() = default;
  virtual int64_t Size() = 0;  // -1 on failure
  // Up to size bytes from offset into buffer: the count read, 0 at the end, -1 on an error.
  virtual int64_t ReadAt(int64_t offset, char* buffer, int64_t size) = 0;
};

// nullptr when the file cannot be opened for reading. On Windows it is opened with every share
// mode, so the monitor keeps appending (and may rename or remove it) while it is read.
std::unique_ptr<FileReader> OpenFileReader(const std::string& path);

}  // namespace platform
