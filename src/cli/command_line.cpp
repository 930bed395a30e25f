#include "cli/command_line.h"

#include "cli/publishing_fields.h"
#include "cli/setting_fields.h"
#include "core/publishing_settings.h"

namespace {

constexpr char kFolderOption[] = "--folder";

struct SwitchSpelling {
  const char* Word;    // compared whole; Windows-style ones without regard to letter case
  const char* Switch;  // what the start-up sequence reads
};
constexpr SwitchSpelling kSwitchSpellings[] = {
    {"--quiet", "/NOGUI"},        {"-q", "/NOGUI"},
    {"--no-log", "/NOLOG"},       {"/NOGUI", "/NOGUI"},
    {"/NOSYSTRAY", "/NOSYSTRAY"}, {"/NOLOG", "/NOLOG"},
};

std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

const char* SwitchOf(const std::string& word) {
  for (const SwitchSpelling& spelling : kSwitchSpellings) {
    std::string wanted = spelling.Word;
    if (wanted[0] == '/' ? UpperAscii(word) == wanted : word == wanted) return spelling.Switch;
  }
  return nullptr;
}

// "NAME=VALUE" checked against the fields; the error names the word.
std::string TakeAssignment(const std::string& word, CommandLineChoice& choice) {
  size_t equals = word.find('=');
  if (equals == std::string::npos) return QuotedValue(word) + " is not NAME=VALUE";
  std::string name = word.substr(0, equals), value = word.substr(equals + 1);
  if (auto taken = TakePublishingAssignment(name, value, choice)) return *taken;
  const SettingField* field = FindSettingField(name);
  if (field == nullptr) return "unknown setting " + QuotedValue(name);
  if (auto problem = CheckValue(*field, value))
    return "invalid value " + QuotedValue(value) + " for '" + name + "': " + *problem;
  choice.Assignments.emplace_back(name, value);
  return {};
}

CommandLineChoice Failed(std::string error) {
  CommandLineChoice choice;
  choice.Error = std::move(error) + " (see barovane --help)";
  return choice;
}

}  // namespace

CommandLineChoice ParseCommandLine(const std::vector<std::string>& words) {
  CommandLineChoice choice;
  bool configure = false, set = false, show = false;
  // The destination whose KEY=VALUE words follow; none once another option comes.
  DestinationChange* collecting = nullptr;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (!word.empty() && word[0] == '-') collecting = nullptr;
    if (word == kSetDestinationOption || word == kRemoveDestinationOption ||
        word == kDestinationPasswordOption) {
      if (i + 1 == words.size() || words[i + 1].empty() || words[i + 1][0] == '-')
        return Failed("option '" + word + "' needs a destination name");
      const std::string& name = words[++i];
      if (auto problem = CheckDestinationName(name))
        return Failed("invalid destination name " + QuotedValue(name) + ": " + *problem);
      if (word == kDestinationPasswordOption) {
        if (!choice.DestinationPasswordName.empty())
          return Failed("option '" + word + "' may be given once");
        choice.DestinationPasswordName = name;
        continue;
      }
      choice.DestinationChanges.push_back({name, word == kRemoveDestinationOption, {}});
      if (word == kSetDestinationOption) collecting = &choice.DestinationChanges.back();
      continue;
    }
    if (collecting != nullptr) {
      if (std::string error = TakeDestinationValue(word, *collecting); !error.empty())
        return Failed(error);
      continue;
    }
    if (word == "--help" || word == "-h") {
      choice.Action = CommandAction::Help;
      return choice;
    }
    if (word == "--version" || word == "-V") {
      choice.Action = CommandAction::Version;
      return choice;
    }
    if (word == kFolderOption || word.rfind(std::string(kFolderOption) + "=", 0) == 0) {
      if (word == kFolderOption && i + 1 == words.size())
        return Failed("option '--folder' needs a folder");
      choice.Folder = word == kFolderOption ? words[++i] : word.substr(sizeof kFolderOption);
      if (choice.Folder.empty()) return Failed("option '--folder' needs a folder");
    } else if (const char* sw = SwitchOf(word)) {
      choice.Switches.emplace_back(sw);
    } else if (word == "--configure") {
      configure = true;
    } else if (word == "--set") {
      set = true;
    } else if (word == "--show") {
      show = true;
    } else if (word == "--new-key") {
      choice.NewKey = true;
    } else if (word == "--password-stdin") {
      choice.PasswordFromInput = true;
    } else if (word == kMqttPasswordOption) {
      choice.MqttPasswordFromInput = true;
    } else if (!word.empty() && word[0] == '-') {
      return Failed("unknown option " + QuotedValue(word));
    } else if (set) {
      if (std::string error = TakeAssignment(word, choice); !error.empty()) return Failed(error);
    } else {
      return Failed("unexpected argument " + QuotedValue(word));
    }
  }
  const bool destinationPassword = !choice.DestinationPasswordName.empty();
  if (int{choice.PasswordFromInput} + int{choice.MqttPasswordFromInput} + int{destinationPassword} >
      1)
    return Failed(
        "only one of '--password-stdin', '--mqtt-password-stdin' and "
        "'--destination-password-stdin' can read standard input");
  const bool fromInput =
      choice.PasswordFromInput || choice.MqttPasswordFromInput || destinationPassword;
  const bool destinations = !choice.DestinationChanges.empty();
  if (configure && destinations)
    return Failed(
        "option '--configure' cannot be combined with '--set-destination' or "
        "'--remove-destination'");
  if (show && destinations)
    return Failed("option '--show' cannot be combined with options that change settings");
  if (configure && (set || fromInput))
    return Failed("option '--configure' cannot be combined with '--set' or '--password-stdin'");
  if (show && (configure || set || fromInput || choice.NewKey))
    return Failed("option '--show' cannot be combined with options that change settings");
  if (set && choice.Assignments.empty() && !fromInput)
    return Failed("option '--set' needs NAME=VALUE");
  if (configure) choice.Action = CommandAction::Configure;
  if (set || fromInput || destinations || (choice.NewKey && !configure))
    choice.Action = CommandAction::Set;
  if (show) choice.Action = CommandAction::Show;
  return choice;
}

std::string VersionText() {
  return std::string("barovane ") + BAROVANE_VERSION + "\n";
}

namespace {

// One entry per line: its name, then what it takes, wrapped under itself.
std::string ColumnText(std::vector<std::pair<std::string, std::string>> entries) {
  constexpr size_t kNameColumn = 8, kRangeColumn = 28, kWidth = 79;
  std::string names;
  for (auto& [name, range] : entries) {
    std::string line = std::string(kNameColumn, ' ') + name;
    line += std::string(line.size() < kRangeColumn ? kRangeColumn - line.size() : 1, ' ');
    while (line.size() + range.size() > kWidth) {
      size_t cut = range.rfind(' ', kWidth - line.size());
      if (cut == std::string::npos || cut == 0) break;
      names += line + range.substr(0, cut) + "\n";
      range.erase(0, cut + 1);
      line.assign(kRangeColumn, ' ');
    }
    names += line + range + "\n";
  }
  return names;
}

}  // namespace

std::string UsageText() {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const SettingField& field : SettingFields())
    entries.emplace_back(field.Name, RangeText(field));
  for (const auto& [name, takes] : PublishingSettingRanges()) entries.emplace_back(name, takes);
  const std::string names = ColumnText(entries);
  const std::string destinationKeys = ColumnText(DestinationKeyRanges());
  return std::string(
             "Usage: barovane [OPTION]...\n"
             "Watch a weather station's sensor board on a serial port: log each reading to\n"
             "Barovane.log, print it, and upload it when uploads are enabled.\n"
             "\n"
             "      --folder DIR  keep the settings (Barovane.prefs), the password key\n"
             "                    (Barovane.key) and the log in DIR\n"
             "                    (default: the program's folder; /var/lib/barovane for\n"
             "                    the program installed under /usr)\n"
             "  -q, --quiet       print no line per reading (also /NOGUI)\n"
             "      --no-log      write no log file (also /NOLOG)\n"
             "      --configure   ask for each setting on the terminal, then save them\n"
             "      --show        print the settings (the password only as set or not set)\n"
             "      --set NAME=VALUE...\n"
             "                    change settings and save them; NAME and what VALUE takes:\n") +
         names +
         "      --password-stdin\n"
         "                    take the upload password from the first line of standard\n"
         "                    input and save it (may come with --set)\n"
         "      --new-key     replace the password key (Barovane.key), for one that is\n"
         "                    damaged or that others could read; a password that can no\n"
         "                    longer be read is then entered again (alone, or with\n"
         "                    --configure, --set or --password-stdin)\n"
         "      --mqtt-password-stdin\n"
         "                    the same for the MQTT broker's password (in Barovane.toml)\n"
         "      --set-destination NAME KEY=VALUE...\n"
         "                    add or change a further upload destination (in\n"
         "                    Barovane.toml); KEY and what VALUE takes:\n" +
         destinationKeys +
         "      --destination-password-stdin NAME\n"
         "                    take the destination's password (or key) from the first\n"
         "                    line of standard input and save it\n"
         "      --remove-destination NAME\n"
         "                    remove the destination and its place in Barovane.places\n"
         "  -h, --help        show this help and exit\n"
         "  -V, --version     show the version and exit\n"
         "\n"
         "A value outside its range is refused and nothing is saved; use-proxy=1 needs a\n"
         "proxy-host. A port path that does not exist yet is kept with a warning (an\n"
         "adapter may be plugged in later).\n"
         "The password is saved protected with a key kept beside the settings, which only\n"
         "its owner may read (mode 0600). A running service reads its settings at start\n"
         "only: after a change, run\n"
         "  systemctl restart barovane\n"
         "A port that is missing or fails is looked for again until it is back; the board\n"
         "is then reset and identified, and the readings go on.\n"
         "SIGINT or SIGTERM ends the program. /NOSYSTRAY is accepted and does nothing.\n"
         "Exit status: 0 when done, 1 when the folder cannot be used, nothing was saved\n"
         "or the program failed, 2 for a usage error or a refused value.\n"
         "More in the README and in the manual page barovane(8).\n";
}
