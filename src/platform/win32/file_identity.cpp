#include "platform/file_identity.h"

#include <windows.h>

#include "platform/win32/wide_text.h"

namespace platform {
namespace {

struct Identity {
  DWORD Volume = 0, IndexHigh = 0, IndexLow = 0;
};

// No access to the content (0) and every share mode, so a file that the monitor holds open for
// appending is examined too; CreateFileW follows symbolic links to their target.
bool IdentityOf(const std::string& path, Identity* identity) {
  HANDLE file = CreateFileW(win32::WideFromUtf8(path).c_str(), 0,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  bool ok = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  if (!ok) return false;
  identity->Volume = info.dwVolumeSerialNumber;
  identity->IndexHigh = info.nFileIndexHigh;
  identity->IndexLow = info.nFileIndexLow;
  return true;
}

}  // namespace

SameFile IsSameFile(const std::string& first, const std::string& second) {
  Identity a, b;
  if (!IdentityOf(first, &a)) return SameFile::Unknown;
  if (!IdentityOf(second, &b)) return SameFile::No;
  return a.Volume == b.Volume && a.IndexHigh == b.IndexHigh && a.IndexLow == b.IndexLow
             ? SameFile::Yes
             : SameFile::No;
}

}  // namespace platform
