#include "app/startup.h"
#include "app/seams.h"
namespace { std::string folder; }
const std::string& ProgramFolder() { return folder; }
void SetProgramFolder(const std::string& f) { folder = f; }
std::string ProgramFile(std::string_view name) { return folder + std::string(name); }
std::vector<std::string> SplitCommandLine(std::string_view) { return {}; }
void ApplySwitches(const std::vector<std::string>&) {}
void ParseSwitches() {}
void FatalCheck(int, const char*) {}
void Shutdown() { GetSeams().Exit(0); for (;;) {} }
int RunProgram() { return 0; }
