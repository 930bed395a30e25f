#include "platform/file_reader.h"

#include <windows.h>

#include "platform/win32/wide_text.h"

namespace platform {
namespace {

constexpr int64_t kLargestRead = 1 << 30;

class Win32FileReader : public FileReader {
 public:
  explicit Win32FileReader(HANDLE file) : file_(file) {}
  ~Win32FileReader() override { CloseHandle(file_); }
  int64_t Size() override {
    LARGE_INTEGER size{};
    return GetFileSizeEx(file_, &size) ? size.QuadPart : -1;
  }
  int64_t ReadAt(int64_t offset, char* buffer, int64_t size) override {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    DWORD wanted = static_cast<DWORD>(size < kLargestRead ? size : kLargestRead);
    if (!ReadFile(file_, buffer, wanted, &got, &at))
      return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return got;
  }

 private:
  HANDLE file_;
};

}  // namespace

// Every share mode: the monitor holds the log open for appending while the report reads it.
std::unique_ptr<FileReader> OpenFileReader(const std::string& path) {
  HANDLE file = CreateFileW(win32::WideFromUtf8(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<Win32FileReader>(file);
}

}  // namespace platform
