#include "platform/console_streams.h"

#include <windows.h>

#include <mutex>
#include <string>

#include "platform/common/utf8_decoder.h"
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

// A console decodes bytes with its OEM code page, which holds none of most of the world's
// letters; it takes UTF-16 whole. Each stream keeps what a write left of a split character.
struct ConsoleStream {
  std::mutex Lock;
  Utf8Decoder Decoder;
};

ConsoleStream& StreamState(DWORD which) {
  static ConsoleStream output, error;
  return which == STD_OUTPUT_HANDLE ? output : error;
}

void WriteToConsole(HANDLE console, DWORD which, std::string_view text) {
  ConsoleStream& stream = StreamState(which);
  std::lock_guard<std::mutex> lock(stream.Lock);
  const std::u16string wide = stream.Decoder.Decode(text);
  std::u16string_view rest = wide;
  while (!rest.empty()) {
    DWORD written = 0;
    if (!WriteConsoleW(console, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) ||
        written == 0)
      break;
    rest.remove_prefix(written);
  }
}

// A file or a pipe gets the UTF-8 bytes as they are.
void WriteBytes(HANDLE handle, std::string_view text) {
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written == 0)
      break;
    text.remove_prefix(written);
  }
}

// Whether the text went to a console or a redirected stream.
bool WriteToStream(DWORD which, std::string_view text) {
  HANDLE handle = GetStdHandle(which);
  if (!Usable(handle)) return false;
  const std::string converted = WithCrLf(text);
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode))
    WriteToConsole(handle, which, converted);
  else
    WriteBytes(handle, converted);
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
