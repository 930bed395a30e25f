#include "platform/file_reader.h"

#include <windows.h>

#include "platform/win32/wide_text.h"

namespace platform {
namespace {

class Win32FileReader : public FileReader {
 public:
  explicit Win32FileReader(HANDLE file) : file_(file) {}
  ~Win32FileReader() override { CloseHandle(file_); }
  Win32FileReader(const Win32FileReader&) = delete;
  Win32FileReader& operator=(const Win32FileReader&) = delete;

  int64_t Size() override {
    LARGE_INTEGER size{};
    return GetFileSizeEx(file_, &size) ? static_cast<int64_t>(size.QuadPart) : -1;
  }

  std::string ReadAt(int64_t offset, size_t length) override {
    std::string bytes(length, '\0');
    size_t got = 0;
    while (got < length) {
      // The offset travels in the OVERLAPPED block: no shared file pointer to move.
      OVERLAPPED at{};
      const uint64_t position = static_cast<uint64_t>(offset) + got;
      at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
      at.OffsetHigh = static_cast<DWORD>(position >> 32);
      DWORD read = 0;
      if (!ReadFile(file_, bytes.data() + got, static_cast<DWORD>(length - got), &read, &at) ||
          read == 0) {
        break;
      }
      got += read;
    }
    bytes.resize(got);
    return bytes;
  }

 private:
  HANDLE file_;
};

}  // namespace

std::unique_ptr<FileReader> OpenFileReader(const std::string& path) {
  // Shared for writing and deleting: the program keeps appending to the log meanwhile.
  const HANDLE file = CreateFileW(win32::WideFromUtf8(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<Win32FileReader>(file);
}

}  // namespace platform
