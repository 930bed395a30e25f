#pragma once
// Shared by the test drivers: a failed step says the system's reason.
#include <windows.h>

#include <string>

// The reason of the last failed call, as the system words it.
inline std::string LastErrorText() {
  const DWORD code = GetLastError();
  char text[512] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                 sizeof text, nullptr);
  std::string reason = text;
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  return reason + " (error " + std::to_string(code) + ")";
}
