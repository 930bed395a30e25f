// The Linux program: its command line first, so that a mistake touches no file, then the
// settings commands or the monitor in the chosen folder.
#include <cstdio>
#include <string>
#include <vector>

#include "app/startup.h"
#include "cli/command_line.h"
#include "cli/settings_commands.h"
#include "core/program_files.h"
#include "platform/process.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kCannotStart = 1;
// An end through FatalCheck: systemd's Restart=on-failure must see it as a failure.
constexpr int kFailed = 1;

}  // namespace

int main(int argc, char** argv) {
  CommandLineChoice choice = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!choice.Error.empty()) {
    std::fprintf(stderr, "barovane: %s\n", choice.Error.c_str());
    return kUsageError;
  }
  if (choice.Action == CommandAction::Help || choice.Action == CommandAction::Version) {
    std::fputs(choice.Action == CommandAction::Help ? UsageText().c_str() : VersionText().c_str(),
               stdout);
    return 0;
  }
  const bool named = !choice.Folder.empty();
  if (!EnterDataFolder(named ? choice.Folder : platform::DefaultDataFolder(), named))
    return kCannotStart;
  if (choice.Action == CommandAction::Configure) return RunConfigureDialogue(choice);
  if (choice.Action == CommandAction::Show) return RunShowCommand();
  if (choice.Action == CommandAction::Set) return RunSetCommand(choice);
  // A service nobody watches: a port that is late or lost is waited for, not given up.
  return RunProgram(
      {ProgramFolder(), choice.Switches, ReportPasswordLine, PortPolicy::WaitForDevice, kFailed,
       [](const std::string& text) { std::fprintf(stderr, "barovane: %s\n", text.c_str()); }});
}
