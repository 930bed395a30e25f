#include "cli/publishing_fields.h"

#include <cstdio>
#include <iostream>

#include "cli/setting_fields.h"
#include "core/program_files.h"
#include "core/publishing_settings.h"
#include "platform/serial_devices.h"
#include "platform/terminal.h"

namespace {

constexpr int kRefused = 2;
constexpr int kFailed = 1;
constexpr char kEnabledName[] = "mqtt-enabled";
constexpr char kHostName[] = "mqtt-host";
constexpr char kPortName[] = "mqtt-port";
constexpr char kUserName[] = "mqtt-user";
constexpr char kNodeName[] = "mqtt-node";
constexpr const char* kNames[] = {kHostName, kPortName, kUserName, kNodeName, kEnabledName};

// Whether Barovane.toml is to be saved: a setting of it was given or answered differently.
bool& Changed() {
  static bool changed = false;
  return changed;
}

void Complain(const std::string& text) {
  std::fprintf(stderr, "barovane: %s\n", text.c_str());
}

std::string FilePath() {
  return ProgramFile(kPublishingFileName);
}

// "-"-less digits only, so that 1883abc or +1883 is refused rather than read in part.
std::optional<int64_t> PortNumber(const std::string& text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  return std::stoll(text);
}

std::optional<std::string> CheckSetting(const std::string& name, const std::string& value) {
  if (name == kHostName) return CheckMqttHost(value);
  if (name == kUserName) return CheckOneLine(value);
  if (name == kNodeName) return CheckMqttNode(value);
  if (name == kEnabledName)
    return value == "0" || value == "1" ? std::nullopt
                                        : std::optional<std::string>("0 or 1 is needed");
  auto port = PortNumber(value);
  return port ? CheckMqttPort(*port)
              : std::optional<std::string>("a port number from 1 to 65535 is needed");
}

// A value that passed CheckSetting.
void StoreSetting(const std::string& name, const std::string& value) {
  MqttSettings& mqtt = GetPublishingSettings().Mqtt;
  if (name == kHostName) mqtt.Host = value;
  if (name == kUserName) mqtt.User = value;
  if (name == kNodeName) mqtt.Node = value;
  if (name == kEnabledName) mqtt.Enabled = value == "1";
  if (name == kPortName) mqtt.Port = static_cast<int32_t>(*PortNumber(value));
}

void SetPassword(const std::string& password) {
  MqttSettings& mqtt = GetPublishingSettings().Mqtt;
  mqtt.Password = password;
  mqtt.UnreadablePassword.clear();
  Changed() = true;
}

// Publishing cannot run without a broker.
std::optional<std::string> CheckTogether() {
  const MqttSettings& mqtt = GetPublishingSettings().Mqtt;
  if (mqtt.Enabled && mqtt.Host.empty())
    return std::string("publishing needs a broker: set mqtt-host as well as mqtt-enabled=1");
  return std::nullopt;
}

bool LoadFile() {
  Changed() = false;
  if (auto error = LoadPublishingSettings()) {
    Complain(*error + "; correct or remove the file first, nothing saved");
    return false;
  }
  return true;
}

std::optional<std::string> Ask(const std::string& prompt) {
  std::printf("%s", prompt.c_str());
  std::fflush(stdout);
  std::string line;
  if (!ReadInputLine(line)) return std::nullopt;
  return line;
}

// Asks until the answer passes; Enter keeps the current value. False at the end of input.
bool AskSetting(const char* label, const char* name, const std::string& current) {
  for (;;) {
    auto answer = Ask(std::string(label) + " [" + ShownText(current) + "]: ");
    if (!answer) return false;
    if (answer->empty()) return true;
    if (auto problem = CheckSetting(name, *answer)) {
      std::printf("  '%s': %s\n", ShownText(*answer).c_str(), problem->c_str());
      continue;
    }
    if (*answer != current) Changed() = true;
    StoreSetting(name, *answer);
    return true;
  }
}

bool AskEnabled() {
  MqttSettings& mqtt = GetPublishingSettings().Mqtt;
  for (;;) {
    auto answer = Ask(std::string("Publish to an MQTT broker for Home Assistant (y/n) [") +
                      (mqtt.Enabled ? "y" : "n") + "]: ");
    if (!answer) return false;
    std::string a = *answer;
    for (char& c : a)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (a.empty()) return true;
    bool yes = a == "y" || a == "yes" || a == "1", no = a == "n" || a == "no" || a == "0";
    if (!yes && !no) {
      std::printf("  '%s' is not y or n\n", ShownText(*answer).c_str());
      continue;
    }
    if (yes != mqtt.Enabled) Changed() = true;
    mqtt.Enabled = yes;
    return true;
  }
}

bool AskPassword() {
  const MqttSettings& mqtt = GetPublishingSettings().Mqtt;
  const char* state = !mqtt.UnreadablePassword.empty() ? "cannot be read; Enter keeps it as it is"
                      : mqtt.Password.empty()          ? "none"
                                                       : "set; Enter keeps it";
  auto answer = AskHiddenAnswer(std::string("MQTT password [") + state + "]: ");
  if (!answer) return false;
  const std::string& line = *answer;
  if (!line.empty()) {
    if (auto problem = CheckOneLine(line)) {
      std::printf("  the password: %s; it was not taken\n", problem->c_str());
      return AskPassword();
    }
    SetPassword(line);
  }
  return true;
}

}  // namespace

bool IsPublishingSetting(const std::string& name) {
  for (const char* known : kNames)
    if (name == known) return true;
  return false;
}

std::vector<std::pair<std::string, std::string>> PublishingSettingRanges() {
  return {
      {kHostName,
       "the MQTT broker in Barovane.toml: a host name or dotted address as "
       "server-host; empty: none"},
      {kPortName, "the broker's port, 1 to 65535 (default 1883)"},
      {kUserName, "the broker's user name, one line; empty: none"},
      {kNodeName, "the station's name in the MQTT topics: 1 to 64 of a-z, 0-9, _ and -"},
      {kEnabledName, "0 or 1"},
  };
}

std::optional<std::string> TakePublishingAssignment(const std::string& name,
                                                    const std::string& value,
                                                    CommandLineChoice& choice) {
  if (!IsPublishingSetting(name)) return std::nullopt;
  if (auto problem = CheckSetting(name, value))
    return "invalid value '" + ShownText(value) + "' for '" + name + "': " + *problem;
  choice.Assignments.emplace_back(name, value);
  return std::string();
}

bool ChangesPreferences(const CommandLineChoice& choice) {
  if (choice.PasswordFromInput || choice.NewKey) return true;
  for (const auto& [name, value] : choice.Assignments)
    if (!IsPublishingSetting(name)) return true;
  return false;
}

void KeepPublishingUnderNewKey() {
  // Its password was protected with the key that is being replaced: saved again, it is
  // protected with the new one (one the old key could not open is kept as it was).
  if (platform::DeviceExists(FilePath())) Changed() = true;
}

std::optional<std::vector<std::pair<std::string, std::string>>> PublishingShownSettings() {
  if (!LoadFile()) return std::nullopt;
  const MqttSettings& mqtt = GetPublishingSettings().Mqtt;
  const char* password = !mqtt.UnreadablePassword.empty()
                             ? "set, but it cannot be read with the key"
                         : mqtt.Password.empty() ? "not set"
                         : mqtt.PlainPassword    ? "set (stored in the clear until the next save)"
                                                 : "set";
  return std::vector<std::pair<std::string, std::string>>{
      {kHostName, mqtt.Host}, {kPortName, std::to_string(mqtt.Port)},
      {kUserName, mqtt.User}, {"mqtt-password", password},
      {kNodeName, mqtt.Node}, {kEnabledName, mqtt.Enabled ? "1" : "0"},
  };
}

int PreparePublishingSet(const CommandLineChoice& choice) {
  bool touched = choice.MqttPasswordFromInput;
  for (const auto& [name, value] : choice.Assignments)
    touched = touched || IsPublishingSetting(name);
  Changed() = false;
  if (!touched && !choice.NewKey) return 0;
  if (!LoadFile()) return kFailed;
  if (!touched) {
    KeepPublishingUnderNewKey();
    return 0;
  }
  for (const auto& [name, value] : choice.Assignments)
    if (IsPublishingSetting(name)) StoreSetting(name, value);
  Changed() = true;
  if (auto problem = CheckTogether()) {
    Complain(*problem + "; nothing saved");
    return kRefused;
  }
  if (choice.MqttPasswordFromInput) {
    auto answer = ReadPasswordFromInput("MQTT password: ");
    if (!answer) {
      Complain(NoPasswordMessage(answer.Error(), "MQTT password") + "; nothing saved");
      return kFailed;
    }
    const std::string& line = *answer;
    if (auto problem = CheckOneLine(line)) {
      Complain("the MQTT password: " + *problem + "; nothing saved");
      return kRefused;
    }
    SetPassword(line);
  }
  return 0;
}

bool LoadPublishingForDialogue() {
  return LoadFile();
}

bool AskPublishing() {
  std::printf("\nHome Assistant (MQTT), in %s\n", FilePath().c_str());
  if (!AskEnabled()) return false;
  MqttSettings& mqtt = GetPublishingSettings().Mqtt;
  if (!mqtt.Enabled) return true;
  // A broker is needed while publishing is on.
  bool askedHost = false;
  for (; mqtt.Host.empty(); askedHost = true) {
    if (askedHost) std::printf("  a host name is needed\n");
    if (!AskSetting("MQTT broker host", kHostName, mqtt.Host)) return false;
  }
  if ((!askedHost && !AskSetting("MQTT broker host", kHostName, mqtt.Host)) ||
      !AskSetting("MQTT broker port", kPortName, std::to_string(mqtt.Port)) ||
      !AskSetting("MQTT user name", kUserName, mqtt.User) || !AskPassword())
    return false;
  return AskSetting("MQTT node name (in the topics)", kNodeName, mqtt.Node);
}

int SavePublishingChange() {
  if (!Changed()) return 0;
  if (auto error = WritePublishingSettings()) {
    Complain(*error);
    return kFailed;
  }
  Changed() = false;
  std::printf("Saved %s.\n", FilePath().c_str());
  return 0;
}
