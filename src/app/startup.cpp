#include "app/startup.h"

#include <array>

#include "acquisition/acquisition.h"
#include "app/monitor_window.h"
#include "core/fatal.h"
#include "core/program_files.h"
#include "core/publishing_settings.h"
#include "core/settings.h"
#include "measure/log_file.h"
#include "platform/process.h"
#include "platform/service_notify.h"
#include "platform/ui.h"
#include "publish/reading_publishers.h"
#include "upload/upload_request.h"

namespace {

constexpr char kErrorTitle[] = "Erreur";
constexpr char kNoAcquisition[] = "cannot start the acquisition thread: ";
// Without the thread there are no readings: whoever started the program must see a failure.
constexpr int kExitNoAcquisition = 1;

std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> words;
  size_t pos = 0;
  for (;;) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos >= line.size()) return words;
    if (line[pos] == '"') {
      // Runs to the next quote (or the end); the quotes are not part of the word.
      size_t close = line.find('"', pos + 1);
      size_t end = close == std::string_view::npos ? line.size() : close;
      words.emplace_back(line.substr(pos + 1, end - pos - 1));
      pos = close == std::string_view::npos ? line.size() : close + 1;
    } else {
      size_t end = line.find(' ', pos);
      if (end == std::string_view::npos) end = line.size();
      words.emplace_back(line.substr(pos, end - pos));
      pos = end;
    }
  }
}

void ApplySwitches(const std::vector<std::string>& parameters) {
  Settings& s = GetSettings();
  const std::array<std::pair<const char*, Settings::Int*>, 3> switches = {{
      {"/NOGUI", &s.GuiEnabled},
      {"/NOSYSTRAY", &s.TrayEnabled},
      {"/NOLOG", &s.LogEnabled},
  }};
  for (const std::string& parameter : parameters) {
    if (parameter.empty()) return;  // an empty pair of quotes ends the scan
    std::string upper = UpperAscii(parameter);
    for (const auto& [name, flag] : switches) {
      if (upper == name) {
        *flag = 0;
        break;
      }
    }
  }
}

namespace {

std::vector<std::string> CommandLineParameters() {
  platform::CommandLine commandLine = platform::ReadCommandLine();
  if (!commandLine.IsRaw) return commandLine.Words;
  std::vector<std::string> words = SplitCommandLine(commandLine.Raw);
  if (!words.empty()) words.erase(words.begin());  // the program's own path
  return words;
}

}  // namespace

void ParseSwitches() {
  ApplySwitches(CommandLineParameters());
}

void InstallShutdownSteps() {
  SetShutdownHook([] {
    platform::NotifyServiceStopping();
    // "offline" goes out before the network is released.
    publish::StopPublishers();
    ReleaseNetwork();
    ui::RemoveTrayIcon();
    ui::DestroyStatusBar();
  });
}

namespace {

// Barovane.toml: a file that cannot be read is named with its line and leaves publishing off.
// Without a notice (the Windows program) the error shows in a box that does not stop the start.
void StartPublishing(const publish::Notice& notice) {
  if (auto error = LoadPublishingSettings()) {
    if (notice) {
      notice(*error + "; publishing stays off");
    } else {
      ui::ShowMessageBoxWithoutWaiting(kPublishingFileName, *error, ui::BoxIcon::Error, nullptr);
    }
    return;
  }
  publish::StartPublishers(notice);
}

}  // namespace

int RunProgram() {
  return RunProgram({platform::ExecutableFolder(), CommandLineParameters(), nullptr,
                     PortPolicy::GiveUp, 0, nullptr});
}

int RunProgram(const StartOptions& options) {
  InstallShutdownSteps();
  SetFatalExitCode(options.FatalExitCode);
  SetProgramFolder(options.Folder);
  platform::SetCurrentFolder(ProgramFolder());
  ui::Initialise();
  Settings& s = GetSettings();
  s.LogEnabled = 1;
  s.TrayEnabled = 1;
  s.GuiEnabled = 1;
  ApplySwitches(options.Switches);
  // The Windows program starts on the defaults as it always has; the Linux one says why.
  if (platform::SystemError error = LoadPreferences(); error.Failed() && options.Notice)
    options.Notice("cannot read the settings " + ProgramFile(kPreferencesFileName) + ": " +
                   error.Text + "; the defaults are used");
  if (options.AfterLoading) options.AfterLoading();
  StartPublishing(options.Notice);
  if (options.Notice) {
    SetLogNotice(options.Notice);
    SetUploadNotice(options.Notice);
  }
  if (!CreateMonitorWindow()) Shutdown();
  if (platform::SystemError error = OpenSensorPort(options.Port); error.Failed()) {
    const std::string text = kNoAcquisition + error.Text;
    if (options.Notice) {
      options.Notice(text);
    } else {
      ui::ShowMessageBox(kErrorTitle, text, ui::BoxIcon::Error);
    }
    ShutdownFailed(kExitNoAcquisition);
  }
  // Ready whether or not the port is there: the program is up, and says how it is in its status.
  platform::NotifyServiceReady();
  RunEventLoop();
  Shutdown();
}
