#include "platform/open_document.h"

#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#include <string>

#include "platform/win32/wide_text.h"

namespace platform {

// https://learn.microsoft.com/windows/win32/api/shellapi/nf-shellapi-shellexecutew: COM must be
// initialised first, since the shell may hand the request to an extension.
SystemError OpenWithDefaultProgram(const std::string& path) {
  // Paths are UTF-8 (platform/win32/wide_text.h).
  std::wstring file = win32::WideFromUtf8(path);
  if (file.empty()) return OwnError("the file name cannot be converted");
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  HINSTANCE result = ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  if (SUCCEEDED(com)) CoUninitialize();
  INT_PTR code = reinterpret_cast<INT_PTR>(result);
  // Values above 32 mean success; those below are the old error codes (ERROR_FILE_NOT_FOUND,
  // SE_ERR_NOASSOC...), whose text the system gives for the few that are system codes too.
  if (code > 32) return {};
  if (code == SE_ERR_NOASSOC || code == SE_ERR_ASSOCINCOMPLETE)
    return OwnError("no program is registered for this kind of file");
  return SystemErrorOf(static_cast<int>(code));
}

}  // namespace platform
