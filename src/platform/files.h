#pragma once
// Files: whole-file read, crash-safe replace, and the append-only log file. Paths are UTF-8 on
// Windows (widened at the call), bytes elsewhere.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/system_error.h"

namespace platform {

// The whole content, or why the file cannot be read.
Result<std::string> ReadWholeFile(const std::string& path);
// The same for one of the program's own files: on POSIX a symbolic link in its place that
// another user made is not followed (ELOOP): it may have been planted.
Result<std::string> ReadProgramFile(const std::string& path);

// Writes content to a temporary file beside path (never through a link of that name), flushes it to
// disk and only then puts it in place of path, so a reader always finds the old or the new complete
// file. On failure the old file is left whole, the temporary file removed, and the reason given.
SystemError ReplaceFileSafely(const std::string& path, std::string_view content);

// Removes a temporary file that an interrupted ReplaceFileSafely of path left behind.
void RemoveStaleTemporary(const std::string& path);

// A file opened for appending (created when missing, shared for reading). Writes always land at
// the end, whatever its size. On POSIX a symbolic link in its place that another user made is
// not followed (ELOOP).
class AppendFile {
 public:
  virtual ~AppendFile() = default;
  virtual int64_t Size() = 0;                    // -1 on failure
  virtual int LastByte() = 0;                    // -1 when empty or unreadable
  virtual int64_t Append(std::string_view) = 0;  // bytes taken by the OS; -1 on error
  virtual bool Truncate(int64_t size) = 0;
  // Why the last call above failed; empty before any failure.
  virtual SystemError LastError() const { return {}; }
};
Result<std::unique_ptr<AppendFile>> OpenAppendFile(const std::string& path);

}  // namespace platform
