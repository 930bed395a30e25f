#include "cli/setting_fields.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>

#include "core/decimal_text.h"
#include "core/settings.h"
#include "platform/serial_devices.h"
#include "platform/terminal.h"
#include "upload/upload_request.h"

namespace {

constexpr int32_t kLowestTcpPort = 1;
constexpr int32_t kHighestTcpPort = 65535;
// Dead Sea shore to above Everest, in whole metres.
constexpr int32_t kLowestAltitude = -500;
constexpr int32_t kHighestAltitude = 9000;
constexpr int32_t kPressureOffsetLimit = 100;      // hPa
constexpr int32_t kTemperatureOffsetLimit = 50;    // degrees Celsius
constexpr int32_t kHumidityOffsetLimit = 100;      // percentage points
constexpr int32_t kLongestDelayMinutes = 24 * 60;  // a reading a day
constexpr int32_t kLongestStationId = 64;
constexpr int32_t kLongestHostName = 253;  // RFC 1035, without the root's dot
constexpr size_t kLongestHostLabel = 63;
constexpr size_t kLongestPortPath = 1024;
constexpr int kHighestComNumber = 256;
// A quoted bad value is cut after this many bytes.
constexpr size_t kLongestQuote = 60;

// What the digits say, when the text is "-" then digits and nothing else. Far too many digits
// saturate, so that the caller can still tell "out of range" from "not a number".
std::optional<int64_t> WholeNumber(const std::string& text) {
  constexpr int64_t kSaturated = int64_t{1} << 40;
  size_t first = !text.empty() && text[0] == '-' ? 1 : 0;
  if (first == text.size()) return std::nullopt;
  int64_t value = 0;
  for (size_t i = first; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    value = std::min(kSaturated, value * 10 + (text[i] - '0'));
  }
  return first == 1 ? -value : value;
}

// The length of the UTF-8 sequence of a printable character at text[at]; 0 when the bytes there
// are not one (a stray byte, an overlong form, a surrogate, a C1 control).
size_t PrintableUtf8Length(const std::string& text, size_t at) {
  auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                  : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  const unsigned char second = byte(at + 1);
  if ((lead == 0xC2 && second < 0xA0) || (lead == 0xE0 && second < 0xA0) ||
      (lead == 0xED && second >= 0xA0) || (lead == 0xF0 && second < 0x90) ||
      (lead == 0xF4 && second >= 0x90))
    return 0;
  return length;
}

// A control character would end the file's line early and shift every later setting.
bool IsOneLine(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

// Dot-separated labels of 1 to 63 characters (a final dot allowed).
bool HasHostLabels(const std::string& host) {
  size_t start = 0;
  while (start < host.size()) {
    size_t dot = host.find('.', start);
    size_t end = dot == std::string::npos ? host.size() : dot;
    if (end == start || end - start > kLongestHostLabel) return false;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return true;
}

// "COM1" to "COM256", any letter case: the name the Windows program and the defaults use.
bool IsComName(const std::string& name) {
  if (name.size() < 4 || name.size() > 6) return false;
  for (size_t i = 0; i < 3; ++i)
    if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return false;
  auto number = WholeNumber(name.substr(3));
  return name[3] != '-' && number && *number >= 1 && *number <= kHighestComNumber;
}

std::optional<std::string> CheckPort(const std::string& value) {
  if (value.empty()) return "a device path such as /dev/ttyUSB0 is needed";
  if (!IsOneLine(value)) return "control characters are not allowed";
  if (value.size() > kLongestPortPath) return "too long for a device path";
  if (value[0] != '/' && !IsComName(value))
    return "not a device path: it must start with / (such as /dev/ttyUSB0)";
  if (platform::ExamineDevice(platform::SerialDevicePath(value)) ==
      platform::DeviceKind::NotTerminal)
    return "not a serial port: " + ShownText(platform::SerialDevicePath(value)) +
           " is no terminal device";
  return std::nullopt;
}

std::optional<std::string> CheckNumber(const SettingField& field, const std::string& value) {
  auto number = WholeNumber(value);
  if (!number) return "not a whole number (" + RangeText(field) + ")";
  if (*number < field.Lowest || *number > field.Highest)
    return "out of range (" + RangeText(field) + ")";
  return std::nullopt;
}

// The number of characters of printable UTF-8 text; nullopt when it holds anything else.
std::optional<size_t> PrintableLength(const std::string& text) {
  size_t count = 0;
  for (size_t at = 0; at < text.size(); ++count) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    size_t length = c >= 0x20 && c < 0x7F ? 1 : c >= 0x80 ? PrintableUtf8Length(text, at) : 0;
    if (length == 0) return std::nullopt;
    at += length;
  }
  return count;
}

std::optional<std::string> CheckText(const SettingField& field, const std::string& value) {
  if (!IsOneLine(value)) return "control characters are not allowed";
  auto length = PrintableLength(value);
  if (!length) return "only printable UTF-8 text is allowed";
  if (*length > static_cast<size_t>(field.Highest))
    return "too long: " + std::to_string(*length) + " characters (" + RangeText(field) + ")";
  return std::nullopt;
}

std::optional<std::string> CheckHost(const SettingField& field, const std::string& value) {
  if (value.empty()) {
    if (field.MayBeEmpty) return std::nullopt;
    return "a host name is needed";
  }
  // The rule the upload applies before a host goes into a request.
  if (!IsPlainHost(value)) return "only letters, digits, '-', '.' and '_' make a host name";
  if (value.size() > static_cast<size_t>(field.Highest))
    return "too long: " + std::to_string(value.size()) + " characters (" + RangeText(field) + ")";
  if (!HasHostLabels(value)) return "each part between dots has 1 to 63 characters";
  return std::nullopt;
}

// The read and write pair of a field of Settings.
SettingField NumberField(const char* name, const char* label, FieldKind kind, int32_t lowest,
                         int32_t highest, const char* unit, Settings::Int Settings::*member) {
  return {name,
          label,
          kind,
          false,
          lowest,
          highest,
          unit,
          [member] { return std::to_string((GetSettings().*member).load()); },
          [member](const std::string& value) { GetSettings().*member = ParseInteger(value); }};
}

SettingField TextField(const char* name, const char* label, FieldKind kind, bool mayBeEmpty,
                       int32_t longest, std::string Settings::*member) {
  return {name,
          label,
          kind,
          mayBeEmpty,
          0,
          longest,
          "",
          [member] {
            Settings& s = GetSettings();
            std::lock_guard lock(s.TextLock);
            return s.*member;
          },
          [member](const std::string& value) {
            Settings& s = GetSettings();
            std::lock_guard lock(s.TextLock);
            s.*member = value;
          }};
}

SettingField PortField() {
  // Read once at start by the monitor, so no lock: the settings commands run alone.
  return {"port",
          "ComPort",
          FieldKind::Port,
          false,
          0,
          0,
          "",
          [] { return GetSettings().PortName; },
          [](const std::string& value) { GetSettings().PortName = value; }};
}

std::string Decimal(int32_t value) {
  return std::to_string(value);
}

}  // namespace

const std::vector<SettingField>& SettingFields() {
  using S = Settings;
  using K = FieldKind;
  static const std::vector<SettingField> fields = {
      PortField(),
      NumberField("altitude", "Altitude", K::Number, kLowestAltitude, kHighestAltitude,
                  "metres above sea level", &S::Altitude),
      NumberField("pressure-offset", "Offset Pressure", K::Number, -kPressureOffsetLimit,
                  kPressureOffsetLimit, "hPa", &S::PressureOffset),
      NumberField("temperature-offset", "Offset Temperature", K::Number, -kTemperatureOffsetLimit,
                  kTemperatureOffsetLimit, "degrees Celsius", &S::TemperatureOffset),
      NumberField("humidity-offset", "Offset Humidity", K::Number, -kHumidityOffsetLimit,
                  kHumidityOffsetLimit, "percentage points", &S::HumidityOffset),
      NumberField("delay-minutes", "Delay in Minutes", K::Number, 0, kLongestDelayMinutes,
                  "minutes between readings", &S::DelayMinutes),
      NumberField("upload-enabled", "Enable Cloudrally", K::Flag, 0, 1, "", &S::UploadEnabled),
      TextField("station-id", "Station ID", K::Text, true, kLongestStationId, &S::StationId),
      TextField("server-host", "Server", K::Host, false, kLongestHostName, &S::ServerHost),
      NumberField("server-port", "Server Port", K::TcpPort, kLowestTcpPort, kHighestTcpPort, "",
                  &S::ServerPort),
      NumberField("use-proxy", "Use HTTP proxy", K::Flag, 0, 1, "", &S::UseProxy),
      TextField("proxy-host", "Proxy Host", K::Host, true, kLongestHostName, &S::ProxyHost),
      NumberField("proxy-port", "Proxy Port", K::TcpPort, 0, kHighestTcpPort, "", &S::ProxyPort),
  };
  return fields;
}

const SettingField* FindSettingField(const std::string& name) {
  for (const SettingField& field : SettingFields())
    if (name == field.Name) return &field;
  return nullptr;
}

std::string CurrentValue(const SettingField& field) {
  return field.Read();
}

void StoreValue(const SettingField& field, const std::string& value) {
  field.Write(value);
}

std::string RangeText(const SettingField& field) {
  switch (field.Kind) {
    case FieldKind::Port:
      return "a serial device path, such as /dev/ttyUSB0 or /dev/serial/by-id/...";
    case FieldKind::Number:
      return std::string(field.Unit) + ", from " + Decimal(field.Lowest) + " to " +
             Decimal(field.Highest);
    case FieldKind::Flag:
      return "0 or 1";
    case FieldKind::Text:
      return "at most " + Decimal(field.Highest) + " characters" +
             (field.MayBeEmpty ? ", may be empty" : "");
    case FieldKind::Host:
      return "a host name or address, at most " + Decimal(field.Highest) + " characters" +
             (field.MayBeEmpty ? ", may be empty" : "");
    case FieldKind::TcpPort:
      return field.Lowest == 0
                 ? "0 (none) or a port number from 1 to " + Decimal(field.Highest)
                 : "a port number from " + Decimal(field.Lowest) + " to " + Decimal(field.Highest);
  }
  return {};
}

std::optional<std::string> CheckValue(const SettingField& field, const std::string& value) {
  switch (field.Kind) {
    case FieldKind::Port:
      return CheckPort(value);
    case FieldKind::Number:
      return CheckNumber(field, value);
    case FieldKind::Flag:
      if (value != "0" && value != "1") return "0 or 1 is needed";
      return std::nullopt;
    case FieldKind::Text:
      return CheckText(field, value);
    case FieldKind::Host:
      return CheckHost(field, value);
    case FieldKind::TcpPort:
      if (auto number = WholeNumber(value); !number)
        return "not a whole number: " + RangeText(field) + " is needed";
      else if (*number < field.Lowest || *number > field.Highest)
        return "out of range: " + RangeText(field) + " is needed";
      return std::nullopt;
  }
  return std::nullopt;
}

std::string ShownText(const std::string& text, size_t longest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  size_t at = 0;
  for (; at < text.size() && at < longest; ++at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\\') {
      shown += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else if (size_t length = c >= 0x80 ? PrintableUtf8Length(text, at) : 0; length != 0) {
      shown.append(text, at, length);
      at += length - 1;
    } else {
      shown += std::string("\\x") + kHex[c >> 4] + kHex[c & 0xF];
    }
  }
  if (at < text.size()) shown += "... (" + std::to_string(text.size()) + " bytes)";
  return shown;
}

std::string QuotedValue(const std::string& value) {
  return "'" + ShownText(value, kLongestQuote) + "'";
}

bool PortIsMissing(const std::string& port) {
  return platform::ExamineDevice(platform::SerialDevicePath(port)) == platform::DeviceKind::Missing;
}

std::string MissingPortWarning(const std::string& port) {
  if (!PortIsMissing(port)) return {};
  return "warning: " + ShownText(platform::SerialDevicePath(port)) +
         " does not exist now; kept all the same (an adapter may be plugged in later)";
}

bool ReadInputLine(std::string& line) {
  if (!std::getline(std::cin, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

platform::Result<std::string> ReadPasswordFromInput(const char* terminalPrompt) {
  if (platform::InputIsTerminal()) std::fprintf(stderr, "%s", terminalPrompt);
  if (platform::SystemError refused = platform::HideInputEcho(); refused.Failed()) return refused;
  std::string line;
  bool read = ReadInputLine(line);
  platform::RestoreInputEcho();
  if (!read) return platform::SystemError{};
  return line;
}

std::string NoPasswordMessage(const platform::SystemError& error, const std::string& what) {
  if (!error.Failed()) return "no " + what + " on standard input";
  return "the terminal would not hide the " + what + ": " + error.Text;
}

std::optional<std::string> AskHiddenAnswer(const std::string& prompt) {
  std::printf("%s", prompt.c_str());
  std::fflush(stdout);
  if (platform::SystemError refused = platform::HideInputEcho(); refused.Failed()) {
    std::fprintf(stderr, "barovane: the terminal would not hide the password: %s\n",
                 refused.Text.c_str());
    return std::nullopt;
  }
  std::string line;
  bool read = ReadInputLine(line);
  platform::RestoreInputEcho();
  // With the echo off, the Enter does not show on a pipe either: the next line starts anew.
  if (!platform::InputIsTerminal()) std::printf("\n");
  if (!read) return std::nullopt;
  return line;
}
