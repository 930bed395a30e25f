#include "platform/files.h"

#include <windows.h>

#include "platform/win32/wide_text.h"

namespace platform {
namespace {

using win32::WideFromUtf8;

constexpr char kTemporarySuffix[] = ".tmp";
// A reader (or a virus scanner) holding the old file blocks the replace for a moment.
constexpr int kReplaceAttempts = 20;
constexpr DWORD kReplaceRetryMs = 50;
constexpr DWORD kChunk = 1 << 20;

std::string TemporaryPath(const std::string& path) {
  return path + kTemporarySuffix;
}

SystemError WriteAll(HANDLE file, std::string_view content) {
  while (!content.empty()) {
    DWORD chunk = content.size() < kChunk ? static_cast<DWORD>(content.size()) : kChunk;
    DWORD written = 0;
    if (!WriteFile(file, content.data(), chunk, &written, nullptr)) return LastSystemError();
    if (written == 0) return SystemErrorOf(ERROR_WRITE_FAULT);
    content.remove_prefix(written);
  }
  return {};
}

SystemError WriteTemporary(const std::string& temporary, std::string_view content) {
  HANDLE file = CreateFileW(WideFromUtf8(temporary).c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastSystemError();
  SystemError error = WriteAll(file, content);
  if (!error.Failed() && !FlushFileBuffers(file)) error = LastSystemError();
  if (!CloseHandle(file) && !error.Failed()) error = LastSystemError();
  return error;
}

// Not ReplaceFile: under Wine it removes the old file before the new one is in place.
SystemError MoveIntoPlace(const std::string& temporary, const std::string& path) {
  SystemError error;
  for (int attempt = 0; attempt < kReplaceAttempts; ++attempt) {
    if (MoveFileExW(WideFromUtf8(temporary).c_str(), WideFromUtf8(path).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return {};
    error = LastSystemError();
    if (error.Code != ERROR_SHARING_VIOLATION && error.Code != ERROR_ACCESS_DENIED &&
        error.Code != ERROR_LOCK_VIOLATION)
      return error;
    Sleep(kReplaceRetryMs);
  }
  return error;
}

}  // namespace

// Shared for writing too: the monitor keeps its log open for writing while it runs, and
// Windows refuses a reader that would deny writes to a file already open for them.
Result<std::string> ReadWholeFile(const std::string& path) {
  HANDLE file =
      CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastSystemError();
  std::string content;
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      SystemError error = LastSystemError();
      CloseHandle(file);
      return error;
    }
    if (got == 0) break;
    content.append(buffer, got);
  }
  CloseHandle(file);
  return content;
}

Result<std::string> ReadProgramFile(const std::string& path) {
  return ReadWholeFile(path);
}

SystemError ReplaceFileSafely(const std::string& path, std::string_view content) {
  std::string temporary = TemporaryPath(path);
  SystemError error = WriteTemporary(temporary, content);
  if (!error.Failed()) error = MoveIntoPlace(temporary, path);
  if (error.Failed()) DeleteFileW(WideFromUtf8(temporary).c_str());
  return error;
}

void RemoveStaleTemporary(const std::string& path) {
  DeleteFileW(WideFromUtf8(TemporaryPath(path)).c_str());
}

}  // namespace platform
