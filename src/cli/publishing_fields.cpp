#include "cli/publishing_fields.h"

#include <cstdio>
#include <functional>
#include <iostream>

#include "cli/setting_fields.h"
#include "core/program_files.h"
#include "core/publishing_settings.h"
#include "measure/log_file.h"
#include "platform/serial_devices.h"
#include "platform/terminal.h"
#include "publish/destinations.h"
#include "publish/place_store.h"
#include "publish/station_request.h"

namespace {

constexpr int kRefused = 2;
constexpr int kFailed = 1;
constexpr char kEnabledName[] = "mqtt-enabled";
constexpr char kHostName[] = "mqtt-host";
constexpr char kPortName[] = "mqtt-port";
constexpr char kUserName[] = "mqtt-user";
constexpr char kNodeName[] = "mqtt-node";
constexpr char kResendName[] = "resend-missed";
constexpr const char* kNames[] = {kHostName, kPortName,    kUserName,
                                  kNodeName, kEnabledName, kResendName};

// The keys of --set-destination.
constexpr char kPresetKey[] = "preset";
constexpr char kUrlKey[] = "url";
constexpr char kStationKey[] = "station-id";
constexpr char kIntervalKey[] = "interval-seconds";
constexpr char kMaxAgeKey[] = "max-age-days";
constexpr char kDestinationEnabledKey[] = "enabled";
constexpr char kAllowHttpKey[] = "allow-http";
constexpr const char* kDestinationKeys[] = {kPresetKey,   kUrlKey,    kStationKey,
                                            kIntervalKey, kMaxAgeKey, kDestinationEnabledKey,
                                            kAllowHttpKey};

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

std::optional<std::string> CheckFlag(const std::string& value) {
  return value == "0" || value == "1" ? std::nullopt
                                      : std::optional<std::string>("0 or 1 is needed");
}

// Digits only, as for the port.
std::optional<int64_t> WholeNumber(const std::string& text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  return std::stoll(text);
}

std::optional<std::string> CheckDestinationValue(const std::string& key, const std::string& value) {
  if (key == kPresetKey) return CheckPresetName(value);
  if (key == kUrlKey) return CheckDestinationUrl(value);
  if (key == kStationKey) return CheckOneLine(value);
  if (key == kDestinationEnabledKey || key == kAllowHttpKey) return CheckFlag(value);
  const std::optional<int64_t> number = WholeNumber(value);
  if (key == kIntervalKey) return number ? CheckIntervalSeconds(*number) : CheckIntervalSeconds(0);
  return number ? CheckMaxAgeDays(*number) : CheckMaxAgeDays(-1);
}

void StoreDestinationValue(DestinationSettings& d, const std::string& key,
                           const std::string& value) {
  if (key == kPresetKey) d.Preset = value;
  if (key == kUrlKey) d.Url = value;
  if (key == kStationKey) d.StationId = value;
  if (key == kDestinationEnabledKey) d.Enabled = value == "1";
  if (key == kAllowHttpKey) d.AllowHttp = value == "1";
  if (key == kIntervalKey) d.IntervalSeconds = static_cast<int32_t>(*WholeNumber(value));
  if (key == kMaxAgeKey) d.MaxAgeDays = static_cast<int32_t>(*WholeNumber(value));
}

// Names of destinations removed by this command: their places go once the file is saved.
std::vector<std::string>& Removed() {
  static std::vector<std::string> removed;
  return removed;
}

std::optional<std::string> CheckSetting(const std::string& name, const std::string& value) {
  if (name == kHostName) return CheckMqttHost(value);
  if (name == kUserName) return CheckOneLine(value);
  if (name == kNodeName) return CheckMqttNode(value);
  if (name == kResendName) return CheckFlag(value);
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
  if (name == kResendName) GetPublishingSettings().ResendMissed = value == "1";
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

// Asks label until the answer passes check, then stores it; Enter keeps the current value.
// False at the end of input.
bool AskChecked(const std::string& label, const std::string& current,
                const std::function<std::optional<std::string>(const std::string&)>& check,
                const std::function<void(const std::string&)>& store) {
  for (;;) {
    auto answer = Ask(label + " [" + ShownText(current) + "]: ");
    if (!answer) return false;
    if (answer->empty()) return true;
    if (auto problem = check(*answer)) {
      std::printf("  '%s': %s\n", ShownText(*answer).c_str(), problem->c_str());
      continue;
    }
    if (*answer != current) Changed() = true;
    store(*answer);
    return true;
  }
}

bool AskSetting(const char* label, const char* name, const std::string& current) {
  return AskChecked(
      label, current, [name](const std::string& value) { return CheckSetting(name, value); },
      [name](const std::string& value) { StoreSetting(name, value); });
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

// y/n with a default; nullopt at the end of input.
std::optional<bool> AskYes(const std::string& question, bool byDefault) {
  for (;;) {
    auto answer = Ask(question + " (y/n) [" + (byDefault ? "y" : "n") + "]: ");
    if (!answer) return std::nullopt;
    std::string a = *answer;
    for (char& c : a)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (a.empty()) return byDefault;
    if (a == "y" || a == "yes" || a == "1") return true;
    if (a == "n" || a == "no" || a == "0") return false;
    std::printf("  '%s' is not y or n\n", ShownText(*answer).c_str());
  }
}

// A destination's value, asked until it passes CheckDestinationValue; Enter keeps current.
bool AskDestinationValue(const char* label, const char* key, DestinationSettings& d,
                         const std::string& current) {
  return AskChecked(
      std::string("  ") + label, current,
      [key](const std::string& value) { return CheckDestinationValue(key, value); },
      [key, &d](const std::string& value) { StoreDestinationValue(d, key, value); });
}

bool AskDestinationFlag(const char* question, bool& value) {
  auto answer = AskYes(std::string("  ") + question, value);
  if (!answer) return false;
  if (*answer != value) Changed() = true;
  value = *answer;
  return true;
}

bool AskDestinationPassword(DestinationSettings& d) {
  const char* state = !d.UnreadablePassword.empty() ? "cannot be read; Enter keeps it as it is"
                      : d.Password.empty()          ? "none"
                                                    : "set; Enter keeps it";
  for (;;) {
    auto answer =
        AskHiddenAnswer(std::string("  Password or key (sent to the service) [") + state + "]: ");
    if (!answer) return false;
    if (answer->empty()) return true;
    if (auto problem = CheckOneLine(*answer)) {
      std::printf("  the password: %s; it was not taken\n", problem->c_str());
      continue;
    }
    d.Password = *answer;
    d.UnreadablePassword.clear();
    Changed() = true;
    return true;
  }
}

// Every value of one destination; a password over http:// needs allow-http, asked until
// the two agree.
bool AskDestination(DestinationSettings& d) {
  auto number = [](int32_t n) { return std::to_string(n); };
  if (!AskDestinationValue("Preset (custom, pwsweather, wow)", kPresetKey, d, d.Preset))
    return false;
  for (;;) {
    const std::string shown =
        d.Preset == "custom" ? d.Url : (d.Url.empty() ? std::string("the preset's") : d.Url);
    if (!AskDestinationValue("Address, https://host[:port]/path", kUrlKey, d, shown)) return false;
    if (!d.Url.empty() || d.Preset != "custom") break;
    std::printf("  a custom destination needs its address\n");
  }
  if (!AskDestinationValue("Station ID", kStationKey, d, d.StationId) ||
      !AskDestinationPassword(d) ||
      !AskDestinationValue("Least seconds between two requests", kIntervalKey, d,
                           number(d.IntervalSeconds)) ||
      !AskDestinationValue("Send missed readings up to this many days old (0: none)", kMaxAgeKey, d,
                           number(d.MaxAgeDays)))
    return false;
  while (CheckDestinationTogether(d)) {
    std::printf("  the address is plain http:// and the password would go unencrypted\n");
    if (!AskDestinationFlag("Allow the password over plain http", d.AllowHttp)) return false;
    if (d.AllowHttp) break;
    if (!AskDestinationValue("Address, https://host[:port]/path", kUrlKey, d, d.Url)) return false;
  }
  return AskDestinationFlag("Enabled", d.Enabled);
}

bool AskNewDestination() {
  PublishingSettings& settings = GetPublishingSettings();
  DestinationSettings d;
  for (;;) {
    auto name = Ask("  Name (1 to 32 letters, digits, '-', '_' or '.'): ");
    if (!name) return false;
    if (auto problem = CheckDestinationName(*name)) {
      std::printf("  '%s': %s\n", ShownText(*name).c_str(), problem->c_str());
    } else if (FindDestination(settings, *name) != nullptr) {
      std::printf("  there is a destination named '%s' already\n", name->c_str());
    } else {
      d.Name = *name;
      break;
    }
  }
  if (!AskDestination(d)) return false;
  settings.Destinations.push_back(d);
  Changed() = true;
  return true;
}

bool AskDestinations() {
  PublishingSettings& settings = GetPublishingSettings();
  auto resend = AskYes("Resend readings missed during an outage", settings.ResendMissed);
  if (!resend) return false;
  if (*resend != settings.ResendMissed) Changed() = true;
  settings.ResendMissed = *resend;
  for (size_t i = 0; i < settings.Destinations.size();) {
    DestinationSettings& d = settings.Destinations[i];
    auto answer = Ask("Destination " + d.Name + " (" + d.Preset + (d.Enabled ? "" : ", disabled") +
                      "): keep, edit or remove (k/e/r) [k]: ");
    if (!answer) return false;
    if (*answer == "e") {
      if (!AskDestination(d)) return false;
    } else if (*answer == "r") {
      Removed().push_back(d.Name);
      settings.Destinations.erase(settings.Destinations.begin() + static_cast<ptrdiff_t>(i));
      Changed() = true;
      continue;
    } else if (!answer->empty() && *answer != "k") {
      std::printf("  '%s' is not k, e or r\n", ShownText(*answer).c_str());
      continue;
    }
    ++i;
  }
  for (;;) {
    auto more = AskYes("Add a destination", false);
    if (!more) return false;
    if (!*more) return true;
    if (!AskNewDestination()) return false;
  }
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
      {kResendName,
       "1: the upload resends the readings it missed during an outage, oldest first; 0 (the "
       "default): one request per reading, as ever"},
  };
}

std::vector<std::pair<std::string, std::string>> DestinationKeyRanges() {
  return {
      {kPresetKey, "custom (the default), pwsweather or wow"},
      {kUrlKey, "https://host[:port]/path; empty: the preset's own address (custom needs one)"},
      {kStationKey, "the station's ID at the service (WOW: the site ID), one line"},
      {kIntervalKey, "the least time between two requests, 1 to 86400 seconds (default 60)"},
      {kMaxAgeKey, "missed readings older than this are not sent, 0 to 366 days (default 7)"},
      {kDestinationEnabledKey, "0 or 1 (default 1)"},
      {kAllowHttpKey,
       "1: the password may go over a plain http:// address; 0 (the default): https only"},
  };
}

std::string TakeDestinationValue(const std::string& word, DestinationChange& change) {
  const size_t equals = word.find('=');
  if (equals == std::string::npos) return QuotedValue(word) + " is not KEY=VALUE";
  const std::string key = word.substr(0, equals), value = word.substr(equals + 1);
  bool known = false;
  for (const char* name : kDestinationKeys) known = known || key == name;
  if (!known) return "unknown destination key " + QuotedValue(key);
  if (auto problem = CheckDestinationValue(key, value))
    return "invalid value " + QuotedValue(value) + " for '" + key + "': " + *problem;
  change.Values.emplace_back(key, value);
  return {};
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
  std::vector<std::pair<std::string, std::string>> shown{
      {kHostName, mqtt.Host}, {kPortName, std::to_string(mqtt.Port)},
      {kUserName, mqtt.User}, {"mqtt-password", password},
      {kNodeName, mqtt.Node}, {kEnabledName, mqtt.Enabled ? "1" : "0"},
  };
  // The state as the files tell it: the running program's own is in its status line.
  const PublishingSettings& settings = GetPublishingSettings();
  const PlaceStore places(ProgramFile(kPlacesFileName));
  const std::string log = ProgramFile(kLogFileName);
  shown.emplace_back(kResendName, settings.ResendMissed ? "1" : "0");
  if (settings.ResendMissed)
    shown.emplace_back("  state",
                       publish::OfflineState(nullptr, places.Find(publish::kUploadPlaceName), log));
  for (const DestinationSettings& d : settings.Destinations) {
    const char* secret = !d.UnreadablePassword.empty() ? "set, but it cannot be read with the key"
                         : d.Password.empty()          ? "not set"
                         : d.PlainPassword ? "set (stored in the clear until the next save)"
                                           : "set";
    const std::string url =
        d.Url.empty() ? "(the preset's: " + std::string(PresetUrl(*PresetFromName(d.Preset))) + ")"
                      : d.Url;
    shown.insert(shown.end(), {{"destination", d.Name},
                               {"  preset", d.Preset},
                               {"  url", url},
                               {"  station-id", d.StationId},
                               {"  password", secret},
                               {"  interval-seconds", std::to_string(d.IntervalSeconds)},
                               {"  max-age-days", std::to_string(d.MaxAgeDays)},
                               {"  enabled", d.Enabled ? "1" : "0"},
                               {"  allow-http", d.AllowHttp ? "1" : "0"},
                               {"  state", publish::OfflineState(&d, places.Find(d.Name), log)}});
  }
  return shown;
}

namespace {

// The command's destination changes, in order; 0 or kRefused.
int ApplyDestinationChanges(const CommandLineChoice& choice) {
  PublishingSettings& settings = GetPublishingSettings();
  for (const DestinationChange& change : choice.DestinationChanges) {
    DestinationSettings* found = FindDestination(settings, change.Name);
    if (change.Remove) {
      if (found == nullptr) {
        Complain("there is no destination named '" + change.Name + "' in " + FilePath() +
                 "; nothing saved");
        return kRefused;
      }
      std::erase_if(settings.Destinations,
                    [&](const DestinationSettings& d) { return d.Name == change.Name; });
      Removed().push_back(change.Name);
      continue;
    }
    if (found == nullptr) {
      DestinationSettings fresh;
      fresh.Name = change.Name;
      settings.Destinations.push_back(fresh);
      found = &settings.Destinations.back();
    }
    for (const auto& [key, value] : change.Values) StoreDestinationValue(*found, key, value);
  }
  for (const DestinationSettings& d : settings.Destinations) {
    if (auto problem = CheckDestinationTogether(d)) {
      Complain("destination '" + d.Name + "': " + *problem + "; nothing saved");
      return kRefused;
    }
  }
  return 0;
}

int TakeDestinationPassword(const std::string& name) {
  if (FindDestination(GetPublishingSettings(), name) == nullptr) {
    Complain("there is no destination named '" + name + "' in " + FilePath() +
             " (create it with --set-destination); nothing saved");
    return kRefused;
  }
  auto answer = ReadPasswordFromInput(("Password of destination " + name + ": ").c_str());
  if (!answer) {
    Complain("no password on standard input; nothing saved");
    return kFailed;
  }
  if (auto problem = CheckOneLine(*answer)) {
    Complain("the password: " + *problem + "; nothing saved");
    return kRefused;
  }
  DestinationSettings& d = *FindDestination(GetPublishingSettings(), name);
  d.Password = *answer;
  d.UnreadablePassword.clear();
  if (auto problem = CheckDestinationTogether(d)) {
    Complain("destination '" + name + "': " + *problem + "; nothing saved");
    return kRefused;
  }
  return 0;
}

}  // namespace

int PreparePublishingSet(const CommandLineChoice& choice) {
  Removed().clear();
  bool touched = choice.MqttPasswordFromInput || !choice.DestinationChanges.empty() ||
                 !choice.DestinationPasswordName.empty();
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
  if (int code = ApplyDestinationChanges(choice); code != 0) return code;
  if (!choice.DestinationPasswordName.empty())
    return TakeDestinationPassword(choice.DestinationPasswordName);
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

namespace {

bool AskMqtt() {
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

}  // namespace

bool AskPublishing() {
  Removed().clear();
  std::printf("\nHome Assistant (MQTT), in %s\n", FilePath().c_str());
  if (!AskMqtt()) return false;
  const PublishingSettings& settings = GetPublishingSettings();
  std::printf("\nWeather networks, in %s\n", FilePath().c_str());
  auto open = AskYes("Resend missed uploads, or further destinations",
                     settings.ResendMissed || !settings.Destinations.empty());
  if (!open) return false;
  return !*open || AskDestinations();
}

int SavePublishingChange() {
  if (!Changed()) return 0;
  if (auto error = WritePublishingSettings()) {
    Complain(*error);
    return kFailed;
  }
  Changed() = false;
  std::printf("Saved %s.\n", FilePath().c_str());
  if (!Removed().empty()) {
    PlaceStore places(ProgramFile(kPlacesFileName));
    for (const std::string& name : Removed()) places.Forget(name);
    Removed().clear();
  }
  return 0;
}
