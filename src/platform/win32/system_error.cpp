#include "platform/system_error.h"

#include <windows.h>

#include "platform/win32/wide_text.h"

namespace platform {

// FormatMessageW, not the A form: the ANSI code page cannot hold every language's text.
std::string SystemErrorText(int code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide = length > 0 && text != nullptr ? std::wstring(text, length) : std::wstring();
  if (text != nullptr) LocalFree(text);
  // The system's texts end with a full stop and a line end; the message goes on after them.
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' ||
                           wide.back() == L'.'))
    wide.pop_back();
  if (wide.empty()) return "error " + std::to_string(code);
  return win32::Utf8FromWide(wide);
}

SystemError SystemErrorOf(int code) {
  return SystemError{code, SystemErrorText(code)};
}

bool IsNotFound(const SystemError& error) {
  return error.Code == ERROR_FILE_NOT_FOUND || error.Code == ERROR_PATH_NOT_FOUND;
}

SystemError LastSystemError() {
  return SystemErrorOf(static_cast<int>(GetLastError()));
}

}  // namespace platform
