#include "platform/process.h"
#include <cstdlib>
namespace platform {
std::string ProgramFolder() { return {}; }
bool SetCurrentFolder(const std::string&) { return true; }
CommandLine ReadCommandLine() { return {}; }
void ExitProcessNow(int code) { std::_Exit(code); }
}  // namespace platform
