#include "cli/settings_commands.h"

#include <cctype>
#include <cstdio>
#include <iostream>
#include <optional>

#include "cli/publishing_fields.h"
#include "cli/setting_fields.h"
#include "core/program_files.h"
#include "core/settings.h"
#include "measure/log_file.h"
#include "platform/data_folder.h"
#include "platform/folder_safety.h"
#include "platform/key_file.h"
#include "platform/protect.h"
#include "platform/serial_devices.h"
#include "platform/terminal.h"

namespace {

constexpr char kKeyFileName[] = "Barovane.key";
constexpr char kRestartNotice[] =
    "A running service reads its settings at start only: restart it with\n"
    "  systemctl restart barovane\n";
// The width of the name column of --show.
constexpr size_t kShowNameWidth = 20;
// The exit code of a refused value, as of every usage error.
constexpr int kRefused = 2;
// Longer answers to the device list's question are not numbers of it.
constexpr size_t kLongestListNumber = 6;

void Complain(const std::string& text) {
  std::fprintf(stderr, "barovane: %s\n", text.c_str());
}

std::string PreferencesPath() {
  return ProgramFile(kPreferencesFileName);
}

// A folder named as the user would type it.
std::string WithoutTrailingSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string FolderArgument() {
  return WithoutTrailingSlash(ProgramFolder());
}

std::string FolderCommand(const std::string& option) {
  return "barovane --folder " + FolderArgument() + " " + option;
}

std::string ConfigureCommand() {
  return FolderCommand("--configure");
}

// ---- the password key ----

// The key's trouble, when it has one that stops it from protecting or reading the password.
std::optional<platform::KeyCheck> KeyTrouble() {
  platform::KeyCheck check = platform::CheckSecretKey();
  if (check.State == platform::KeyState::Usable || check.State == platform::KeyState::Missing)
    return std::nullopt;
  return check;
}

// What is wrong with the key.
std::string KeyTroubleState(const platform::KeyCheck& check) {
  return "the password key " + check.Path +
         (check.State == platform::KeyState::TooOpen ? " is refused: " : " cannot be used: ") +
         check.Reason;
}

// What is wrong with the key and how to get out of it, in one text.
std::string KeyTroubleText(const platform::KeyCheck& check) {
  std::string text = KeyTroubleState(check);
  text += check.State == platform::KeyState::TooOpen
              ? ". If nobody else could have read it, run: chmod 600 " + check.Path +
                    "; otherwise replace it"
              : "; replace it";
  return text + " with: " + FolderCommand("--new-key") +
         " (the upload password is then entered again)";
}

// The new key goes in place first; the password is then protected with it, or, when the old key
// could not read it, dropped and asked again.
int Save(bool newKey) {
  Settings& s = GetSettings();
  if (newKey) {
    if (platform::SystemError error = platform::ReplaceSecretKey(); error.Failed()) {
      Complain("could not make a new password key " + ProgramFile(kKeyFileName) + ": " +
               error.Text + "; nothing saved");
      return 1;
    }
    std::printf("Made a new password key %s.\n", ProgramFile(kKeyFileName).c_str());
  }
  std::string password;
  {
    std::lock_guard lock(s.TextLock);
    password = s.Password;
  }
  // Checked first, so a failing key never leaves an empty password line in place of the old one.
  if (!password.empty()) {
    if (auto protectedText = platform::ProtectSecret(password); !protectedText) {
      auto trouble = KeyTrouble();
      Complain(trouble ? KeyTroubleText(*trouble) + "; nothing saved"
                       : "the password could not be protected: " + protectedText.Error().Text +
                             "; nothing saved");
      return 1;
    }
  }
  if (platform::SystemError error =
          WritePreferences({s.MonitorX, s.MonitorY}, {s.SettingsWindowX, s.SettingsWindowY});
      error.Failed()) {
    Complain("could not write " + PreferencesPath() + ": " + error.Text +
             "; it was left as it was");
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

// A line that only the old key could open is of no use once the key is new. True when there
// was one: the password must then be entered again.
bool DropUnreadablePassword() {
  Settings& s = GetSettings();
  if (s.UnreadablePasswordLine.empty()) return false;
  s.UnreadablePasswordLine.clear();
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
std::optional<bool> YesOrNo(std::string answer) {
  for (char& c : answer)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (answer == "y" || answer == "yes" || answer == "1") return true;
  if (answer == "n" || answer == "no" || answer == "0") return false;
  return std::nullopt;
}

// Asks until the answer is y or n; Enter gives the default. nullopt at end of input.
std::optional<bool> AskYesNo(const std::string& question, bool byDefault) {
  for (;;) {
    auto answer = ReadAnswer(question + " (y/n) [" + (byDefault ? "y" : "n") + "]: ");
    if (!answer) return std::nullopt;
    if (answer->empty()) return byDefault;
    if (auto yes = YesOrNo(*answer)) return yes;
    std::printf("  %s is not y or n\n", QuotedValue(*answer).c_str());
  }
}

std::string FieldPrompt(const SettingField& field, const std::string& hint) {
  std::string current = CurrentValue(field);
  if (field.Kind == FieldKind::Flag) current = current == "0" ? "n" : "y";
  return std::string(field.Label) + hint + " [" + ShownText(current) + "]: ";
}

// Asks until the answer fits the field; Enter keeps the current value. False at end of input.
bool AskField(const SettingField& field) {
  const std::string hint = field.Kind == FieldKind::Flag ? " (y/n)" : "";
  for (;;) {
    auto answer = ReadAnswer(FieldPrompt(field, hint));
    if (!answer) return false;
    if (answer->empty()) return true;
    std::string value = *answer;
    if (field.Kind == FieldKind::Flag) {
      auto flag = YesOrNo(value);
      if (!flag) {
        std::printf("  %s is not y or n\n", QuotedValue(value).c_str());
        continue;
      }
      value = *flag ? "1" : "0";
    }
    if (auto problem = CheckValue(field, value)) {
      std::printf("  %s: %s\n", QuotedValue(value).c_str(), problem->c_str());
      continue;
    }
    StoreValue(field, value);
    return true;
  }
}

bool IsDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The port: a number of the list, or a path of a terminal device; a path that does not exist
// now only when the user says to keep it. False at end of input.
bool AskPort(const std::vector<platform::SerialDevice>& devices) {
  const SettingField& field = *FindSettingField("port");
  const std::string hint = devices.empty() ? " (device path)" : " (number or device path)";
  for (;;) {
    auto answer = ReadAnswer(FieldPrompt(field, hint));
    if (!answer) return false;
    if (answer->empty()) return true;
    std::string value = *answer;
    if (IsDigits(value)) {
      size_t number = value.size() <= kLongestListNumber ? std::stoul(value) : 0;
      if (devices.empty()) {
        std::printf("  %s: no device is listed; type a device path such as /dev/ttyUSB0\n",
                    QuotedValue(value).c_str());
        continue;
      }
      if (number < 1 || number > devices.size()) {
        std::string choices = devices.size() == 1
                                  ? std::string("1")
                                  : "a number from 1 to " + std::to_string(devices.size());
        std::printf("  %s is not on the list: type %s, or a device path\n",
                    QuotedValue(value).c_str(), choices.c_str());
        continue;
      }
      value = devices[number - 1].Path;
    }
    if (auto problem = CheckValue(field, value)) {
      std::printf("  %s: %s\n", QuotedValue(value).c_str(), problem->c_str());
      continue;
    }
    if (PortIsMissing(value)) {
      auto keep = AskYesNo("  " + ShownText(platform::SerialDevicePath(value)) +
                               " does not exist now. Keep it all the same?",
                           false);
      if (!keep) return false;
      if (!*keep) continue;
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
  auto line = AskHiddenAnswer("Password [" + state + "]: ");
  if (!line) return false;
  if (!line->empty()) SetPassword(*line);
  return true;
}

bool ProxyLacksHost() {
  Settings& s = GetSettings();
  std::lock_guard lock(s.TextLock);
  return s.UseProxy != 0 && s.ProxyHost.empty();
}

// keyUsable: false when the key cannot protect a password, which is then not asked.
bool AskAll(bool keyUsable) {
  const auto field = [](const char* name) { return *FindSettingField(name); };
  std::vector<platform::SerialDevice> devices = platform::ListSerialDevices();
  ShowDevices(devices);
  if (!AskPort(devices)) return false;
  for (const char* name : {"altitude", "pressure-offset", "temperature-offset", "humidity-offset",
                           "delay-minutes", "upload-enabled"})
    if (!AskField(field(name))) return false;
  // The upload options window opens only while uploads are enabled, and its proxy fields are
  // enabled only while the proxy is used: the same here.
  if (GetSettings().UploadEnabled == 0) return true;
  if (!AskField(field("station-id"))) return false;
  if (keyUsable) {
    if (!AskPassword()) return false;
  } else {
    std::printf("Password: not asked, the key cannot be used (see above); kept as it is\n");
  }
  for (const char* name : {"server-host", "server-port"})
    if (!AskField(field(name))) return false;
  // A proxy without a host sends nothing: asked until there is one or the proxy is off.
  for (;;) {
    if (!AskField(field("use-proxy"))) return false;
    if (GetSettings().UseProxy == 0) return true;
    if (!AskField(field("proxy-host"))) return false;
    if (!ProxyLacksHost()) break;
    std::printf("  a proxy host is needed while the HTTP proxy is used\n");
  }
  return AskField(field("proxy-port"));
}

// The dialogue's answer to a key that cannot be used: nullopt at end of input, else whether a
// new key is to be made at the save.
std::optional<bool> OfferNewKey(const platform::KeyCheck& trouble) {
  std::string text = KeyTroubleState(trouble) + ".";
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (trouble.State == platform::KeyState::TooOpen)
    text +=
        "\nIf nobody else could have read it, leave with Ctrl-C and run: chmod 600 " + trouble.Path;
  std::printf("%s\n", text.c_str());
  return AskYesNo("Make a new key when saving? The upload password is then asked again.", true);
}

const char* PasswordState() {
  Settings& s = GetSettings();
  if (!s.UnreadablePasswordLine.empty()) return "set, but it cannot be read with the key";
  std::lock_guard lock(s.TextLock);
  if (s.Password.empty()) return "not set";
  return s.PlainPasswordLine ? "set (stored in the clear until the next save)" : "set";
}

void ShowLine(const std::string& name, const std::string& value) {
  std::string line = name;
  if (!value.empty())
    line += std::string(line.size() < kShowNameWidth ? kShowNameWidth - line.size() : 1, ' ');
  std::printf("%s%s\n", line.c_str(), value.c_str());
}

}  // namespace

bool EnterDataFolder(const std::string& requested, bool named) {
  // Whoever did not name the folder learns how to name another.
  const std::string hint = named ? "" : " (the default folder; name another with --folder DIR)";
  auto folder = platform::ResolveDataFolder(requested);
  if (!folder) {
    Complain("cannot use the folder " + ShownText(WithoutTrailingSlash(requested)) + ": " +
             folder.Error().Text + hint);
    return false;
  }
  const std::string shown = WithoutTrailingSlash(*folder);
  // Before the switch to the folder's owner: the check is root's.
  if (auto unsafe = platform::FolderOthersMayChange(*folder)) {
    Complain("cannot use the folder " + shown + ": " + *unsafe + hint);
    return false;
  }
  std::string owner;
  if (platform::SystemError error = platform::ActAsFolderOwner(*folder, &owner); error.Failed()) {
    Complain("cannot act as the owner of " + shown + ": " + error.Text);
    return false;
  }
  if (!owner.empty()) Complain("working as " + owner + ", the owner of " + shown);
  SetProgramFolder(*folder);
  platform::UseSecretKeyFile(*folder + kKeyFileName);
  for (const char* name : {kPreferencesFileName, kLogFileName}) {
    if (platform::IsOthersLink(*folder + name))
      Complain(*folder + name +
               " is a symbolic link that another user made, which the program does not follow;"
               " remove it");
  }
  return true;
}

namespace {

// Why the settings file cannot be read, when that must stop a command. Another user's link in
// its place is named at the start and stands for no settings: a save replaces the link itself.
std::optional<std::string> PreferencesUnreadable() {
  const platform::SystemError error = LoadPreferences();
  if (!error.Failed() || platform::IsOthersLink(PreferencesPath())) return std::nullopt;
  return "cannot read the settings " + PreferencesPath() + ": " + error.Text;
}

// A settings file that exists but cannot be read is never replaced by one made from the
// defaults: that would lose what it holds.
bool LoadPreferencesOrSay() {
  const auto unreadable = PreferencesUnreadable();
  if (unreadable) Complain(*unreadable + "; nothing saved");
  return !unreadable;
}

}  // namespace

int RunConfigureDialogue(const CommandLineChoice& choice) {
  if (!LoadPreferencesOrSay()) return 1;
  if (!LoadPublishingForDialogue()) return 1;
  std::printf(
      "Barovane settings in %s\n"
      "Enter keeps the value in brackets; Ctrl-D or Ctrl-C leaves the file as it was.\n\n",
      PreferencesPath().c_str());
  bool newKey = choice.NewKey;
  bool keyUsable = true;
  if (auto trouble = KeyTrouble(); trouble && !newKey) {
    auto answer = OfferNewKey(*trouble);
    if (!answer) {
      std::printf("\n");
      Complain("end of input; nothing saved");
      return 1;
    }
    newKey = *answer;
    keyUsable = newKey;
    std::printf("\n");
  }
  if (newKey) {
    DropUnreadablePassword();
    KeepPublishingUnderNewKey();
  }
  if (!AskAll(keyUsable) || !AskPublishing()) {
    std::printf("\n");
    Complain("end of input; nothing saved");
    return 1;
  }
  const int saved = Save(newKey);
  return saved != 0 ? saved : SavePublishingChange();
}

int RunSetCommand(const CommandLineChoice& choice) {
  if (int code = PreparePublishingSet(choice); code != 0) return code;
  if (!ChangesPreferences(choice)) return SavePublishingChange();
  if (!LoadPreferencesOrSay()) return 1;
  auto trouble = KeyTrouble();
  if (trouble && !choice.NewKey) {
    Complain(KeyTroubleText(*trouble));
    if (choice.PasswordFromInput) {
      Complain("the password cannot be protected; nothing saved");
      return 1;
    }
  }
  for (const auto& [name, value] : choice.Assignments) {
    if (IsPublishingSetting(name)) continue;
    const SettingField& field = *FindSettingField(name);
    StoreValue(field, value);
    if (field.Kind == FieldKind::Port) {
      if (std::string warning = MissingPortWarning(value); !warning.empty()) Complain(warning);
    }
  }
  // Checked only when the command names them: a file that already has it so stays changeable.
  for (const auto& assignment : choice.Assignments) {
    if ((assignment.first == "use-proxy" || assignment.first == "proxy-host") && ProxyLacksHost()) {
      Complain("use-proxy 1 needs a proxy-host (see barovane --help); nothing saved");
      return kRefused;
    }
  }
  const bool passwordLost = choice.NewKey && DropUnreadablePassword();
  if (choice.PasswordFromInput) {
    auto line = ReadPasswordFromInput("Password: ");
    if (!line) {
      Complain(NoPasswordMessage(line.Error(), "password") + "; nothing saved");
      return 1;
    }
    SetPassword(*line);
  }
  int result = Save(choice.NewKey);
  if (result == 0) result = SavePublishingChange();
  if (result == 0 && passwordLost && !choice.PasswordFromInput)
    std::printf(
        "The upload password could not be read with the old key: enter it again with\n"
        "  %s\nor\n  %s\n",
        ConfigureCommand().c_str(), FolderCommand("--password-stdin").c_str());
  return result;
}

int RunShowCommand() {
  if (const auto unreadable = PreferencesUnreadable()) {
    Complain(*unreadable);
    return 1;
  }
  if (!platform::DeviceExists(PreferencesPath()))
    Complain("there is no " + PreferencesPath() + " yet; these are the defaults");
  if (auto trouble = KeyTrouble()) Complain(KeyTroubleText(*trouble));
  for (const SettingField& field : SettingFields()) {
    ShowLine(field.Name, ShownText(CurrentValue(field)));
    if (std::string(field.Name) == "station-id") ShowLine("password", PasswordState());
  }
  auto publishing = PublishingShownSettings();
  if (!publishing) return 1;
  for (const auto& [name, value] : *publishing) ShowLine(name, ShownText(value));
  return 0;
}

void ReportPasswordLine() {
  const Settings& s = GetSettings();
  if (s.PlainPasswordLine) {
    Complain("the upload password is stored in the clear in " + PreferencesPath() +
             "; to store it protected, run: " + ConfigureCommand() + " (Enter keeps it)");
  } else if (!s.UnreadablePasswordLine.empty()) {
    if (auto trouble = KeyTrouble()) {
      Complain("the upload password in " + PreferencesPath() +
               " cannot be read, so uploads go without it: " + KeyTroubleText(*trouble));
      return;
    }
    Complain("the upload password in " + PreferencesPath() + " cannot be read with the key " +
             ProgramFile(kKeyFileName) +
             " (lost, or made by another user): uploads go without it until it is set again "
             "with: " +
             ConfigureCommand());
  }
}
