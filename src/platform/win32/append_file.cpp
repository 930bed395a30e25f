#include <windows.h>

#include "platform/files.h"
#include "platform/win32/wide_text.h"

namespace platform {
namespace {

// Opened for reading and writing (truncation needs write access, the last-byte check needs
// read access) and shared for reading only: no other program writes to it, so moving to the end
// before each write appends exactly as FILE_APPEND_DATA would, with 64-bit positions.
class Win32AppendFile final : public AppendFile {
 public:
  explicit Win32AppendFile(HANDLE handle) : handle_(handle) {}
  ~Win32AppendFile() override { CloseHandle(handle_); }
  Win32AppendFile(const Win32AppendFile&) = delete;
  Win32AppendFile& operator=(const Win32AppendFile&) = delete;

  int64_t Size() override {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_, &size)) return Failure();
    return size.QuadPart;
  }

  int LastByte() override {
    int64_t size = Size();
    if (size <= 0) return -1;
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(size - 1) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(size - 1) >> 32);
    unsigned char byte = 0;
    DWORD got = 0;
    if (!ReadFile(handle_, &byte, 1, &got, &at)) return static_cast<int>(Failure());
    if (got != 1) return -1;
    return byte;
  }

  // One WriteFile call: the caller needs to know how much of its line the OS took.
  int64_t Append(std::string_view bytes) override {
    LARGE_INTEGER zero = {};
    if (!SetFilePointerEx(handle_, zero, nullptr, FILE_END)) return Failure();
    DWORD written = 0;
    BOOL ok = WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    if (!ok && written == 0) return Failure();
    return static_cast<int64_t>(written);
  }

  bool Truncate(int64_t size) override {
    LARGE_INTEGER position;
    position.QuadPart = size;
    if (SetFilePointerEx(handle_, position, nullptr, FILE_BEGIN) && SetEndOfFile(handle_))
      return true;
    Failure();
    return false;
  }

  SystemError LastError() const override { return lastError_; }

 private:
  int64_t Failure() {
    lastError_ = LastSystemError();
    return -1;
  }

  HANDLE handle_;
  SystemError lastError_;
};

}  // namespace

Result<std::unique_ptr<AppendFile>> OpenAppendFile(const std::string& path) {
  HANDLE handle =
      CreateFileW(win32::WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastSystemError();
  return std::unique_ptr<AppendFile>(std::make_unique<Win32AppendFile>(handle));
}

}  // namespace platform
