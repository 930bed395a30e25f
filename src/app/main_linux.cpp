// The Linux program: its command line first, so that a mistake touches no file, then the
// settings commands or the monitor in the chosen folder.
#include <cstdio>
#include <string>
#include <vector>

#include "app/startup.h"
#include "cli/command_line.h"
#include "cli/settings_commands.h"
#include "core/program_files.h"
#include "core/window_numbers.h"
#include "platform/headless/ui_headless.h"
#include "platform/process.h"
#include "platform/signals.h"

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
  // SIGINT and SIGTERM become the monitor's Quit, so the log is closed in order. Before
  // RunProgram: every thread it starts must inherit the blocked signals.
  if (platform::SystemError error = platform::WatchQuitSignals([] {
        ui::headless::PostEvent({kMonitorWindow, ui::EventKind::Quit, 0});
      });
      error.Failed()) {
    std::fprintf(stderr, "barovane: cannot watch for SIGINT and SIGTERM: %s\n", error.Text.c_str());
    return kCannotStart;
  }
  // A service nobody watches: a port that is late or lost is waited for, not given up.
  return RunProgram(
      {ProgramFolder(), choice.Switches, ReportPasswordLine, PortPolicy::WaitForDevice, kFailed,
       [](const std::string& text) { std::fprintf(stderr, "barovane: %s\n", text.c_str()); }});
}
