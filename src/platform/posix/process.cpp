#include "platform/process.h"

#include <limits.h>
#include <unistd.h>

#include <cstdio>

#include "platform/files.h"

namespace platform {

std::string ExecutableFolder() {
  std::string path(PATH_MAX, '\0');
  ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0) return "./";
  path.resize(static_cast<size_t>(length));
  return path.substr(0, path.rfind('/') + 1);
}

std::string DefaultDataFolder() {
  std::string folder = ExecutableFolder();
  return folder.rfind("/usr/", 0) == 0 ? "/var/lib/barovane/" : folder;
}

SystemError SetCurrentFolder(const std::string& folder) {
  return ::chdir(folder.c_str()) == 0 ? SystemError{} : LastSystemError();
}

// Each argv word is one parameter, empty words included (an empty one ends the scan).
CommandLine ReadCommandLine() {
  CommandLine commandLine;
  const Result<std::string> read = ReadWholeFile("/proc/self/cmdline");
  const std::string all = read ? *read : std::string();
  size_t pos = 0;
  bool programPath = true;
  while (pos < all.size()) {
    size_t end = all.find('\0', pos);
    if (end == std::string::npos) end = all.size();
    if (!programPath) commandLine.Words.push_back(all.substr(pos, end - pos));
    programPath = false;
    pos = end + 1;
  }
  return commandLine;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void ExitProcessNow(int code) {
  std::fflush(nullptr);
  ::_exit(code);
}

}  // namespace platform
