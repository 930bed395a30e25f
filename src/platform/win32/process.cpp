#include "platform/process.h"

#include <windows.h>

#include <cstdio>

namespace platform {

// The module path cut after its last backslash; the buffer grows for long paths.
std::string ProgramFolder() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  size_t backslash = path.rfind('\\');
  return backslash == std::string::npos ? std::string() : path.substr(0, backslash + 1);
}

bool SetCurrentFolder(const std::string& folder) {
  return SetCurrentDirectoryA(folder.c_str()) != 0;
}

CommandLine ReadCommandLine() {
  CommandLine commandLine;
  commandLine.IsRaw = true;
  const char* raw = GetCommandLineA();
  commandLine.Raw = raw != nullptr ? raw : "";
  return commandLine;
}

void ExitProcessNow(int code) {
  std::fflush(nullptr);
  ExitProcess(static_cast<UINT>(code));
}

}  // namespace platform
