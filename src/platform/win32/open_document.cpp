#include "platform/open_document.h"

#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#include <string>

#include "platform/win32/wide_text.h"

namespace platform {

// https://learn.microsoft.com/windows/win32/api/shellapi/nf-shellapi-shellexecutew: COM must be
// initialised first, since the shell may hand the request to an extension.
bool OpenWithDefaultProgram(const std::string& path, std::string* error) {
  // Paths are UTF-8 (platform/win32/wide_text.h).
  std::wstring file = win32::WideFromUtf8(path);
  if (file.empty()) {
    *error = "the file name cannot be converted";
    return false;
  }
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  HINSTANCE result = ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  if (SUCCEEDED(com)) CoUninitialize();
  INT_PTR code = reinterpret_cast<INT_PTR>(result);
  // Values above 32 mean success.
  if (code > 32) return true;
  *error = "the system refused to open it (code " + std::to_string(code) + ")";
  return false;
}

}  // namespace platform
