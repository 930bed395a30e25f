#include "platform/console_streams.h"

#include <windows.h>

#include <string>

#include "platform/win32/wide_text.h"

namespace platform {
namespace {

// The caller's name for its boxes (ConnectStandardStreams).
std::string& BoxTitle() {
  static std::string title;
  return title;
}

bool Usable(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// Windows text files and consoles both take CR LF.
std::string WithCrLf(std::string_view text) {
  std::string converted;
  converted.reserve(text.size() + 16);
  for (char c : text) {
    if (c == '\n') converted += '\r';
    converted += c;
  }
  return converted;
}

// Whether the text went to a console or a redirected stream.
bool WriteToStream(DWORD which, std::string_view text) {
  HANDLE handle = GetStdHandle(which);
  if (!Usable(handle)) return false;
  std::string converted = WithCrLf(text);
  std::string_view rest = converted;
  while (!rest.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) ||
        written == 0)
      break;
    rest.remove_prefix(written);
  }
  return true;
}

void Write(DWORD which, std::string_view text, UINT boxIcon) {
  if (WriteToStream(which, text)) return;
  // Started from a shortcut: no console and no file to write to.
  // The text may name a path outside the ANSI code page.
  MessageBoxW(nullptr, win32::WideFromUtf8(text).c_str(), win32::WideFromUtf8(BoxTitle()).c_str(),
              MB_OK | boxIcon);
}

}  // namespace

// https://learn.microsoft.com/windows/console/attachconsole: a GUI program can attach to its
// parent's console; its standard handles then have to be opened on CONOUT$ by hand.
void ConnectStandardStreams(std::string_view boxTitle) {
  BoxTitle() = boxTitle;
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (Usable(out) && Usable(err)) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  HANDLE console =
      CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return;
  if (!Usable(out)) SetStdHandle(STD_OUTPUT_HANDLE, console);
  if (!Usable(err)) SetStdHandle(STD_ERROR_HANDLE, console);
}

void WriteStandardOutput(std::string_view text) {
  Write(STD_OUTPUT_HANDLE, text, MB_ICONINFORMATION);
}

void WriteStandardError(std::string_view text) {
  Write(STD_ERROR_HANDLE, text, MB_ICONERROR);
}

// No box: a modal box before the page would stop the user for what is no failure.
void WriteNotice(std::string_view text) {
  WriteToStream(STD_ERROR_HANDLE, text);
}

}  // namespace platform
