#pragma once
// Reading a file piece by piece at any offset while another part of the program appends to it
// (the log, read back by the upload destinations that catch up). Paths as in files.h.
//
// Call order: OpenFileReader, then Size and ReadAt in any order, from one thread at a time.
// Ownership: the reader holds the file open (shared for reading, writing and deleting) until it
// is destroyed, so a log renamed or replaced meanwhile is still the old file to it: reopen to
// see the new one.
// Failures: OpenFileReader gives nullptr when the file cannot be opened (missing included);
// Size gives -1 and ReadAt an empty text on a read error.
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class FileReader {
 public:
  virtual ~FileReader() = default;
  virtual int64_t Size() = 0;
  // Up to length bytes from offset; fewer at the end of the file.
  virtual std::string ReadAt(int64_t offset, size_t length) = 0;
};

std::unique_ptr<FileReader> OpenFileReader(const std::string& path);

}  // namespace platform
