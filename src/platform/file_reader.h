#pragma once
// Reading a file piece by piece from any position, so a large file never has to fit in memory.
// The file may be growing: another program (the monitor) or another part of this one may hold it
// open for appending. The report reads the log this way, and so do the further upload
// destinations that catch up from it. Paths as in files.h.
//
// Call order: OpenFileReader, then Size, ReadAt and ReadText in any order, from one thread at a
// time.
// Ownership: the reader holds the file open until it is destroyed, so a log renamed or replaced
// meanwhile is still the old file to it: reopen to see the new one.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/system_error.h"

namespace platform {

class FileReader {
 public:
  virtual ~FileReader() = default;
  virtual int64_t Size() = 0;  // -1 on failure
  // Up to size bytes from offset into buffer: the count read, 0 at the end, -1 on an error.
  virtual int64_t ReadAt(int64_t offset, char* buffer, int64_t size) = 0;
  // Why the last Size or ReadAt gave -1; empty before any failure.
  virtual SystemError LastError() const { return {}; }

  // Up to length bytes from offset as text; fewer at the end of the file, and only those before
  // a read error.
  std::string ReadText(int64_t offset, size_t length) {
    std::string bytes(length, '\0');
    size_t got = 0;
    while (got < length) {
      const int64_t read = ReadAt(offset + static_cast<int64_t>(got), bytes.data() + got,
                                  static_cast<int64_t>(length - got));
      if (read <= 0) break;
      got += static_cast<size_t>(read);
    }
    bytes.resize(got);
    return bytes;
  }
};

// The reason when the file cannot be opened for reading: missing, a folder, no permission, or
// (Windows) held by a program that shares it with nobody. On Windows it is opened with every
// share mode, so the monitor keeps appending (and may rename or remove it) while it is read.
Result<std::unique_ptr<FileReader>> OpenFileReader(const std::string& path);

}  // namespace platform
