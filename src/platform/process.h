#pragma once
// The running program: its folder, its command line, the current folder and the exit. On
// Windows the folder and the command line come as UTF-8, whatever the system code page.
#include <string>
#include <vector>

#include "platform/system_error.h"

namespace platform {

// The folder of the running program file, with its trailing separator ("C:\\x\\", "/opt/x/").
std::string ExecutableFolder();
// Where the program keeps its files when no folder is given: its own folder, except for a program
// installed under /usr, which is no place for data: that one uses "/var/lib/barovane/", the
// packaged service's folder. On Windows always the program's own folder.
std::string DefaultDataFolder();
SystemError SetCurrentFolder(const std::string& folder);

// Windows hands the program one raw line (IsRaw, Raw includes the program path);
// POSIX hands it words (Words, without the program path).
struct CommandLine {
  bool IsRaw = false;
  std::string Raw;
  std::vector<std::string> Words;
};
CommandLine ReadCommandLine();
// The program's arguments after its path, split by the usual rules (quotes group words). On
// Windows they come from the wide command line as UTF-8, since argv holds the ANSI code page's
// "?" for a path outside it; elsewhere argv is taken as it is.
std::vector<std::string> ProgramArguments(int argc, char** argv);

[[noreturn]] void ExitProcessNow(int code);

}  // namespace platform
