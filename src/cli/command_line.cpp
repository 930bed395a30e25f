#include "cli/command_line.h"

#include "cli/publishing_fields.h"
#include "cli/setting_fields.h"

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
  if (equals == std::string::npos) return "'" + ShownText(word) + "' is not NAME=VALUE";
  std::string name = word.substr(0, equals), value = word.substr(equals + 1);
  if (auto taken = TakePublishingAssignment(name, value, choice)) return *taken;
  const SettingField* field = FindSettingField(name);
  if (field == nullptr) return "unknown setting '" + ShownText(name) + "'";
  if (auto problem = CheckValue(*field, value))
    return "invalid value '" + ShownText(value) + "' for '" + name + "': " + *problem;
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
  bool configure = false, set = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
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
    } else if (word == "--password-stdin") {
      choice.PasswordFromInput = true;
    } else if (word == kMqttPasswordOption) {
      choice.MqttPasswordFromInput = true;
    } else if (!word.empty() && word[0] == '-') {
      return Failed("unknown option '" + ShownText(word) + "'");
    } else if (set) {
      if (std::string error = TakeAssignment(word, choice); !error.empty()) return Failed(error);
    } else {
      return Failed("unexpected argument '" + ShownText(word) + "'");
    }
  }
  if (choice.PasswordFromInput && choice.MqttPasswordFromInput)
    return Failed("'--password-stdin' and '--mqtt-password-stdin' cannot both read standard input");
  const bool fromInput = choice.PasswordFromInput || choice.MqttPasswordFromInput;
  if (configure && (set || fromInput))
    return Failed("option '--configure' cannot be combined with '--set' or '--password-stdin'");
  if (set && choice.Assignments.empty() && !fromInput)
    return Failed("option '--set' needs NAME=VALUE");
  if (configure) choice.Action = CommandAction::Configure;
  if (set || fromInput) choice.Action = CommandAction::Set;
  return choice;
}

std::string VersionText() {
  return std::string("barovane ") + BAROVANE_VERSION + "\n";
}

std::string UsageText() {
  // The setting names, wrapped under the option's description.
  constexpr size_t kIndent = 20, kWidth = 79;
  std::string names, line(kIndent, ' ');
  for (const SettingField& field : SettingFields()) {
    if (line.size() + 1 + std::string(field.Name).size() > kWidth) {
      names += line + "\n";
      line.assign(kIndent, ' ');
    }
    line += std::string(line.size() > kIndent ? " " : "") + field.Name;
  }
  names += line + "\n" + std::string(kIndent, ' ') + PublishingSettingNames();
  return std::string(
             "Usage: barovane [OPTION]...\n"
             "Watch a weather station's sensor board on a serial port: log each reading to\n"
             "Barovane.log, print it, and upload it when uploads are enabled.\n"
             "\n"
             "      --folder DIR  keep the settings (Barovane.prefs), the password key\n"
             "                    (Barovane.key) and the log in DIR\n"
             "                    (default: the program's folder)\n"
             "  -q, --quiet       print no line per reading (also /NOGUI)\n"
             "      --no-log      write no log file (also /NOLOG)\n"
             "      --configure   ask for each setting on the terminal, then save them\n"
             "      --set NAME=VALUE...\n"
             "                    change settings and save them; NAME is one of\n") +
         names +
         "\n"
         "      --password-stdin\n"
         "                    take the upload password from the first line of standard\n"
         "                    input and save it (may come with --set)\n"
         "      --mqtt-password-stdin\n"
         "                    the same for the MQTT broker's password (in Barovane.toml)\n"
         "  -h, --help        show this help and exit\n"
         "  -V, --version     show the version and exit\n"
         "\n"
         "The password is saved protected with a key kept beside the settings. A running\n"
         "service reads its settings at start only: after a change, run\n"
         "  systemctl restart barovane\n"
         "SIGINT or SIGTERM ends the program. /NOSYSTRAY is accepted and does nothing.\n"
         "Exit status: 0 when done, 1 when the settings could not be saved or the folder\n"
         "cannot be used, 2 for a usage error.\n";
}
