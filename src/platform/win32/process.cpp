#include "platform/process.h"

#include <windows.h>

#include <cstdio>

#include "platform/win32/wide_text.h"

namespace platform {

// The module path cut after its last backslash; the buffer grows for long paths.
std::string ExecutableFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  size_t backslash = path.rfind(L'\\');
  return backslash == std::wstring::npos ? std::string()
                                         : win32::Utf8FromWide(path.substr(0, backslash + 1));
}

std::string DefaultDataFolder() {
  return ExecutableFolder();
}

SystemError SetCurrentFolder(const std::string& folder) {
  if (SetCurrentDirectoryW(win32::WideFromUtf8(folder).c_str())) return {};
  return LastSystemError();
}

CommandLine ReadCommandLine() {
  CommandLine commandLine;
  commandLine.IsRaw = true;
  // The program's own path comes first and may hold any character; the switches are ASCII.
  const wchar_t* raw = GetCommandLineW();
  commandLine.Raw = raw != nullptr ? win32::Utf8FromWide(raw) : "";
  return commandLine;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (words == nullptr) {
    arguments.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
    return arguments;
  }
  for (int i = 1; i < count; ++i) arguments.push_back(win32::Utf8FromWide(words[i]));
  LocalFree(words);
  return arguments;
}

void ExitProcessNow(int code) {
  std::fflush(nullptr);
  ExitProcess(static_cast<UINT>(code));
}

}  // namespace platform
