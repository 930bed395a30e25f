#include "platform/file_reader.h"

#include <windows.h>

#include "platform/win32/wide_text.h"

namespace platform {
namespace {

constexpr int64_t kLargestRead = 1 << 30;
// ERROR_DIRECTORY_NOT_SUPPORTED, which older SDK headers lack. Not every system has a text for
// it, so the program gives its own.
constexpr int kDirectoryNotSupported = 336;
constexpr char kIsAFolder[] = "it is a folder";

class Win32FileReader : public FileReader {
 public:
  explicit Win32FileReader(HANDLE file) : file_(file) {}
  ~Win32FileReader() override { CloseHandle(file_); }
  Win32FileReader(const Win32FileReader&) = delete;
  Win32FileReader& operator=(const Win32FileReader&) = delete;

  int64_t Size() override {
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file_, &size)) return size.QuadPart;
    lastError_ = LastSystemError();
    return -1;
  }
  int64_t ReadAt(int64_t offset, char* buffer, int64_t size) override {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    DWORD wanted = static_cast<DWORD>(size < kLargestRead ? size : kLargestRead);
    if (!ReadFile(file_, buffer, wanted, &got, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) return 0;
      lastError_ = LastSystemError();
      return -1;
    }
    return got;
  }
  SystemError LastError() const override { return lastError_; }

 private:
  HANDLE file_;
  SystemError lastError_;
};

}  // namespace

// Every share mode: the monitor holds the log open for appending while the report reads it.
Result<std::unique_ptr<FileReader>> OpenFileReader(const std::string& path) {
  const std::wstring wide = win32::WideFromUtf8(path);
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    SystemError error = LastSystemError();
    // A folder gives "Access is denied", which would send the user after permissions.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (error.Code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      error = SystemError{kDirectoryNotSupported, kIsAFolder};
    return error;
  }
  return std::unique_ptr<FileReader>(std::make_unique<Win32FileReader>(file));
}

}  // namespace platform
