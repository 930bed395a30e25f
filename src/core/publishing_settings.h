#pragma once
// The second settings file, Barovane.toml, beside Barovane.prefs: the settings of the features
// that came after the described ones (Barovane.prefs keeps its 18 lines for files and tools that
// rely on them). TOML, so that a person can edit it by hand; the same file on both systems.
//
//   [mqtt]                        publishing to an MQTT broker, for Home Assistant
//   enabled = true
//   host = "192.168.1.20"
//   port = 1883
//   user = "barovane"
//   password = "{BVP1}..."        protected as line 12 of Barovane.prefs; a plain text is taken
//   node = "barovane"             and protected at the next save
//
//   [upload]                      the described upload of Barovane.prefs
//   resend-missed = false         readings it missed during an outage are sent afterwards
//
//   [[destination]]               a further upload destination, one table each
//   name = "pws"                  its name: 1 to 32 letters, digits, '-', '_' or '.'
//   enabled = true
//   preset = "pwsweather"         custom, pwsweather or wow
//   url = ""                      https://host[:port]/path; empty takes the preset's own
//   station-id = "KXX123"
//   password = "{BVP1}..."        protected as the MQTT password
//   interval-seconds = 60         the least time between two requests
//   max-age-days = 7              missed readings older than this are not sent; 0: none
//   allow-http = false            the password may go over plain http://
//
// Comments, tables and keys this version does not know are kept as they are written when the
// file is saved, except inside [[destination]] tables, which the program writes whole (a key it
// does not know there is refused, so that a mistyped one is not silently left out). An absent
// file means every feature in it is off, and the file is written only when the user changes one
// of its settings.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char kPublishingFileName[] = "Barovane.toml";
inline constexpr char kDefaultMqttNode[] = "barovane";
inline constexpr int32_t kDefaultMqttPort = 1883;
inline constexpr size_t kMaxMqttNodeLength = 64;
inline constexpr size_t kMaxHostNameLength = 253;

struct MqttSettings {
  bool Enabled = false;
  std::string Host;
  int32_t Port = kDefaultMqttPort;
  std::string User;
  std::string Password;  // in the clear, in memory only
  std::string Node = kDefaultMqttNode;
  // A protected password that could not be opened (another user or machine, a lost key): the
  // password stays empty, and the value is written back unchanged until a new one is set.
  std::string UnreadablePassword;
  // The file held the password in the clear (it is protected at the next save).
  bool PlainPassword = false;
  bool operator==(const MqttSettings&) const = default;
};

inline constexpr size_t kMaxDestinationNameLength = 32;
inline constexpr int32_t kDefaultIntervalSeconds = 60;
inline constexpr int32_t kMaxIntervalSeconds = 86400;
inline constexpr int32_t kDefaultMaxAgeDays = 7;
inline constexpr int32_t kMaxMaxAgeDays = 366;
inline constexpr const char* kPresetNames[] = {"custom", "pwsweather", "wow"};

struct DestinationSettings {
  std::string Name;
  bool Enabled = true;
  std::string Preset = kPresetNames[0];
  std::string Url;  // empty: the preset's own address
  std::string StationId;
  std::string Password;  // in the clear, in memory only
  int32_t IntervalSeconds = kDefaultIntervalSeconds;
  int32_t MaxAgeDays = kDefaultMaxAgeDays;
  bool AllowHttp = false;
  // As for MQTT: a protected password that could not be opened, written back unchanged.
  std::string UnreadablePassword;
  bool PlainPassword = false;
  bool operator==(const DestinationSettings&) const = default;
};

struct PublishingSettings {
  MqttSettings Mqtt;
  // The described upload resends the readings it missed during an outage (off: exactly as
  // before, one request per reading and nothing kept).
  bool ResendMissed = false;
  std::vector<DestinationSettings> Destinations;
  // The file as the user wrote it without the lines of the keys above: comments, other tables and
  // unknown keys are kept as they are. The keys go back after the [mqtt] header line, which ends
  // at MqttHeaderEnd (npos: none; a header is added at the end).
  std::string Others;
  size_t MqttHeaderEnd = std::string::npos;
  size_t UploadHeaderEnd = std::string::npos;
  // Others reads back to the rest of the file; when not (the MQTT keys in an inline table,
  // dotted keys, a value over several lines), a save would lose or break something: refused.
  bool Rewritable = true;
  bool operator==(const PublishingSettings&) const = default;
};

// The settings read at start (main thread; a publisher takes a copy when it starts).
PublishingSettings& GetPublishingSettings();

// Reads file bytes; fileName only names the file in the error. On error the settings are the
// defaults (everything off) and the text says "FILE line N: REASON".
std::optional<std::string> ParsePublishing(std::string_view content, const std::string& fileName,
                                           PublishingSettings& settings);
// The file's bytes (the password protected); nullopt with the reason in *error when the password
// cannot be protected: the password is never written in the clear.
std::optional<std::string> FormatPublishing(const PublishingSettings& settings, std::string* error);

// Why a value cannot be stored; nullopt when it can. The same checks serve the reader, the
// command line and the settings window.
std::optional<std::string> CheckMqttHost(std::string_view host);
std::optional<std::string> CheckMqttPort(int64_t port);
std::optional<std::string> CheckMqttNode(std::string_view node);
// User names and passwords: one line of text, no control characters.
std::optional<std::string> CheckOneLine(std::string_view text);
std::optional<std::string> CheckDestinationName(std::string_view name);
std::optional<std::string> CheckPresetName(std::string_view preset);
// "http://" or "https://" with a plain host, an optional port and a path; empty is allowed
// (the preset's own address).
std::optional<std::string> CheckDestinationUrl(std::string_view url);
std::optional<std::string> CheckIntervalSeconds(int64_t seconds);
std::optional<std::string> CheckMaxAgeDays(int64_t days);
// What keeps the destination from being saved as it is: a password over plain HTTP not allowed.
std::optional<std::string> CheckDestinationTogether(const DestinationSettings& destination);
// nullptr when there is none of that name.
DestinationSettings* FindDestination(PublishingSettings& settings, std::string_view name);

// Loads Barovane.toml from the program folder into GetPublishingSettings() (defaults when
// absent); the error as ParsePublishing gives it.
std::optional<std::string> LoadPublishingSettings();
// Saves GetPublishingSettings() crash-safely (temporary file, then rename); the reason on failure,
// the old file then whole.
std::optional<std::string> WritePublishingSettings();
// Whether the file is there (a save is due only when a setting changed or it exists).
bool PublishingFileExists();
