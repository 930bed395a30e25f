#include "cli/settings_commands.h"

#include <cstdio>
#include <iostream>
#include <optional>

#include "cli/publishing_fields.h"
#include "cli/setting_fields.h"
#include "core/program_files.h"
#include "core/settings.h"
#include "platform/data_folder.h"
#include "platform/key_file.h"
#include "platform/protect.h"
#include "platform/serial_devices.h"
#include "platform/terminal.h"

namespace {

constexpr char kKeyFileName[] = "Barovane.key";
constexpr char kRestartNotice[] =
    "A running service reads its settings at start only: restart it with\n"
    "  systemctl restart barovane\n";

void Complain(const std::string& text) {
  std::fprintf(stderr, "barovane: %s\n", text.c_str());
}

std::string PreferencesPath() {
  return ProgramFile(kPreferencesFileName);
}

std::string FolderArgument() {
  std::string folder = ProgramFolder();
  if (folder.size() > 1) folder.pop_back();
  return folder;
}

std::string ConfigureCommand() {
  return "barovane --folder " + FolderArgument() + " --configure";
}

// The password is checked to be protectable first, so a failing key never leaves an empty
// password line in place of the old one.
int Save() {
  Settings& s = GetSettings();
  std::string password;
  {
    std::lock_guard lock(s.TextLock);
    password = s.Password;
  }
  if (!password.empty() && !platform::ProtectSecret(password)) {
    Complain("the password could not be protected with the key " + ProgramFile(kKeyFileName) +
             "; nothing saved");
    return 1;
  }
  if (!WritePreferences({s.MonitorX, s.MonitorY}, {s.SettingsWindowX, s.SettingsWindowY})) {
    Complain("could not write " + PreferencesPath() + "; it was left as it was");
    return 1;
  }
  std::printf("Saved %s.\n%s", PreferencesPath().c_str(), kRestartNotice);
  return 0;
}

void SetPassword(const std::string& password) {
  Settings& s = GetSettings();
  std::lock_guard lock(s.TextLock);
  s.Password = password;
  // An empty password given on purpose clears an unreadable line too.
  s.UnreadablePasswordLine.clear();
}

// One line of standard input without its line end (LF or CR LF); false at end of input.
bool ReadInputLine(std::string& line) {
  if (!std::getline(std::cin, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// ---- the terminal dialogue ----

std::optional<std::string> ReadAnswer(const std::string& prompt) {
  std::printf("%s", prompt.c_str());
  std::fflush(stdout);
  std::string line;
  if (!ReadInputLine(line)) return std::nullopt;
  return line;
}

// y/n for a flag; nullopt for anything else.
std::optional<std::string> FlagAnswer(std::string answer) {
  for (char& c : answer)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (answer == "y" || answer == "yes" || answer == "1") return "1";
  if (answer == "n" || answer == "no" || answer == "0") return "0";
  return std::nullopt;
}

// A number of the device list, counted from 1.
bool IsWholeNumberChoice(const std::string& text, size_t count) {
  if (text.empty() || text.size() > 6) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  size_t number = std::stoul(text);
  return number >= 1 && number <= count;
}

// Asks until the answer fits the field; Enter keeps the current value. False at end of input.
bool AskField(const SettingField& field, const std::vector<platform::SerialDevice>& devices = {}) {
  std::string current = CurrentValue(field);
  std::string shown = current;
  std::string hint;
  if (field.Kind == FieldKind::Flag) {
    shown = current == "0" ? "n" : "y";
    hint = " (y/n)";
  } else if (field.Kind == FieldKind::Port) {
    hint = devices.empty() ? " (device path)" : " (number or device path)";
  }
  for (;;) {
    auto answer = ReadAnswer(std::string(field.Label) + hint + " [" + shown + "]: ");
    if (!answer) return false;
    if (answer->empty()) return true;
    std::string value = *answer;
    if (field.Kind == FieldKind::Flag) {
      auto flag = FlagAnswer(value);
      if (!flag) {
        std::printf("  '%s' is not y or n\n", ShownText(value).c_str());
        continue;
      }
      value = *flag;
    }
    if (field.Kind == FieldKind::Port && IsWholeNumberChoice(value, devices.size()))
      value = devices[std::stoul(value) - 1].Path;
    if (auto problem = CheckValue(field, value)) {
      std::printf("  '%s': %s\n", ShownText(value).c_str(), problem->c_str());
      continue;
    }
    if (field.Kind == FieldKind::Port) {
      if (std::string warning = MissingPortWarning(value); !warning.empty())
        std::printf("  %s\n", warning.c_str());
    }
    StoreValue(field, value);
    return true;
  }
}

void ShowDevices(const std::vector<platform::SerialDevice>& devices) {
  if (devices.empty()) {
    std::printf("No serial device found; type the device path (for example /dev/ttyUSB0).\n");
    return;
  }
  std::printf("Serial devices found:\n");
  for (size_t i = 0; i < devices.size(); ++i) {
    std::printf("  %zu) %s", i + 1, devices[i].Path.c_str());
    if (!devices[i].ResolvesTo.empty()) std::printf("  (%s)", devices[i].ResolvesTo.c_str());
    std::printf("\n");
  }
}

// Read without echo when typed on a terminal; Enter keeps the current one.
bool AskPassword() {
  Settings& s = GetSettings();
  std::string state;
  if (!s.UnreadablePasswordLine.empty()) {
    state = "cannot be read; Enter keeps the line as it is";
  } else {
    std::lock_guard lock(s.TextLock);
    state = s.Password.empty() ? "none" : "set; Enter keeps it";
  }
  std::printf("Password [%s]: ", state.c_str());
  std::fflush(stdout);
  if (!platform::HideInputEcho()) {
    Complain("the terminal would not hide the password; nothing saved");
    return false;
  }
  std::string line;
  bool read = ReadInputLine(line);
  platform::RestoreInputEcho();
  if (!platform::InputIsTerminal()) std::printf("\n");
  if (!read) return false;
  if (!line.empty()) SetPassword(line);
  return true;
}

bool AskAll() {
  const auto field = [](const char* name) { return *FindSettingField(name); };
  std::vector<platform::SerialDevice> devices = platform::ListSerialDevices();
  ShowDevices(devices);
  if (!AskField(field("port"), devices)) return false;
  for (const char* name : {"altitude", "pressure-offset", "temperature-offset", "humidity-offset",
                           "delay-minutes", "upload-enabled"})
    if (!AskField(field(name))) return false;
  // The upload options window opens only while uploads are enabled, and its proxy fields are
  // enabled only while the proxy is used: the same here.
  if (GetSettings().UploadEnabled == 0) return true;
  if (!AskField(field("station-id")) || !AskPassword()) return false;
  for (const char* name : {"server-host", "server-port", "use-proxy"})
    if (!AskField(field(name))) return false;
  if (GetSettings().UseProxy == 0) return true;
  return AskField(field("proxy-host")) && AskField(field("proxy-port"));
}

}  // namespace

bool EnterDataFolder(const std::string& requested) {
  std::string error;
  auto folder = platform::ResolveDataFolder(requested, &error);
  if (!folder) {
    Complain("cannot use the folder " + requested + ": " + error);
    return false;
  }
  std::string owner;
  if (!platform::ActAsFolderOwner(*folder, &owner, &error)) {
    Complain("cannot act as the owner of " + *folder + ": " + error);
    return false;
  }
  if (!owner.empty()) Complain("working as " + owner + ", the owner of " + *folder);
  SetProgramFolder(*folder);
  platform::UseSecretKeyFile(*folder + kKeyFileName);
  return true;
}

int RunConfigureDialogue() {
  LoadPreferences();
  if (!LoadPublishingForDialogue()) return 1;
  std::printf(
      "Barovane settings in %s\n"
      "Enter keeps the value in brackets; Ctrl-D or Ctrl-C leaves the file as it was.\n\n",
      PreferencesPath().c_str());
  if (!AskAll() || !AskPublishing()) {
    std::printf("\n");
    Complain("end of input; nothing saved");
    return 1;
  }
  const int saved = Save();
  return saved != 0 ? saved : SavePublishingChange();
}

int RunSetCommand(const CommandLineChoice& choice) {
  if (int code = PreparePublishingSet(choice); code != 0) return code;
  if (!ChangesPreferences(choice)) return SavePublishingChange();
  LoadPreferences();
  for (const auto& [name, value] : choice.Assignments) {
    if (IsPublishingSetting(name)) continue;
    const SettingField& field = *FindSettingField(name);
    StoreValue(field, value);
    if (field.Kind == FieldKind::Port) {
      if (std::string warning = MissingPortWarning(value); !warning.empty()) Complain(warning);
    }
  }
  if (choice.PasswordFromInput) {
    // Meant for a pipe; typed on a terminal, it is not shown either.
    if (platform::InputIsTerminal()) std::fprintf(stderr, "Password: ");
    std::string line;
    bool read = platform::HideInputEcho() && ReadInputLine(line);
    platform::RestoreInputEcho();
    if (!read) {
      Complain("no password on standard input; nothing saved");
      return 1;
    }
    SetPassword(line);
  }
  const int saved = Save();
  return saved != 0 ? saved : SavePublishingChange();
}

void ReportPasswordLine() {
  const Settings& s = GetSettings();
  if (s.PlainPasswordLine) {
    Complain("the upload password is stored in the clear in " + PreferencesPath() +
             "; to store it protected, run: " + ConfigureCommand() + " (Enter keeps it)");
  } else if (!s.UnreadablePasswordLine.empty()) {
    Complain("the upload password in " + PreferencesPath() + " cannot be read with the key " +
             ProgramFile(kKeyFileName) +
             " (lost, or made by another user): uploads go without it until it is set again "
             "with: " +
             ConfigureCommand());
  }
}
