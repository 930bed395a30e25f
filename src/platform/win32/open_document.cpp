#include "platform/open_document.h"

#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#include <string>

namespace platform {
namespace {

std::wstring Widen(const std::string& text) {
  int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), length);
  wide.resize(static_cast<size_t>(length - 1));
  return wide;
}

}  // namespace

// https://learn.microsoft.com/windows/win32/api/shellapi/nf-shellapi-shellexecutew: COM must be
// initialised first, since the shell may hand the request to an extension.
bool OpenWithDefaultProgram(const std::string& path, std::string* error) {
  std::wstring file = Widen(path);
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
