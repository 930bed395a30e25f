#include "cli/setting_fields.h"

#include <cctype>
#include <limits>

#include "core/decimal_text.h"
#include "platform/serial_devices.h"
#include "upload/upload_request.h"

namespace {

constexpr int kLowestTcpPort = 1;
constexpr int kHighestTcpPort = 65535;

// "-" then digits and nothing else, within 32 bits.
bool IsWholeNumber(const std::string& text) {
  size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
  if (digits == text.size() || text.size() - digits > 10) return false;
  for (size_t i = digits; i < text.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  long long value = std::stoll(text);
  return value >= std::numeric_limits<int32_t>::min() &&
         value <= std::numeric_limits<int32_t>::max();
}

// A control character would end the file's line early and shift every later setting.
bool IsOneLine(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

const std::vector<SettingField>& SettingFields() {
  using S = Settings;
  static const std::vector<SettingField> fields = {
      {"port", "ComPort", FieldKind::Port, false, nullptr, &S::PortName},
      {"altitude", "Altitude", FieldKind::Number, false, &S::Altitude, nullptr},
      {"pressure-offset", "Offset Pressure", FieldKind::Number, false, &S::PressureOffset, nullptr},
      {"temperature-offset", "Offset Temperature", FieldKind::Number, false, &S::TemperatureOffset,
       nullptr},
      {"humidity-offset", "Offset Humidity", FieldKind::Number, false, &S::HumidityOffset, nullptr},
      {"delay-minutes", "Delay in Minutes", FieldKind::Number, false, &S::DelayMinutes, nullptr},
      {"upload-enabled", "Enable Cloudrally", FieldKind::Flag, false, &S::UploadEnabled, nullptr},
      {"station-id", "Station ID", FieldKind::Text, true, nullptr, &S::StationId},
      {"server-host", "Server", FieldKind::Host, false, nullptr, &S::ServerHost},
      {"server-port", "Server Port", FieldKind::TcpPort, false, &S::ServerPort, nullptr},
      {"use-proxy", "Use HTTP proxy", FieldKind::Flag, false, &S::UseProxy, nullptr},
      {"proxy-host", "Proxy Host", FieldKind::Host, true, nullptr, &S::ProxyHost},
      {"proxy-port", "Proxy Port", FieldKind::TcpPort, true, &S::ProxyPort, nullptr},
  };
  return fields;
}

const SettingField* FindSettingField(const std::string& name) {
  for (const SettingField& field : SettingFields())
    if (name == field.Name) return &field;
  return nullptr;
}

std::string CurrentValue(const SettingField& field) {
  Settings& s = GetSettings();
  if (field.Number != nullptr) return std::to_string((s.*field.Number).load());
  std::lock_guard lock(s.TextLock);
  return s.*field.Text;
}

void StoreValue(const SettingField& field, const std::string& value) {
  Settings& s = GetSettings();
  if (field.Number != nullptr) {
    s.*field.Number = ParseInteger(value);
    return;
  }
  std::lock_guard lock(s.TextLock);
  s.*field.Text = value;
}

std::optional<std::string> CheckValue(const SettingField& field, const std::string& value) {
  switch (field.Kind) {
    case FieldKind::Port:
      if (value.empty()) return "a device path such as /dev/ttyUSB0 is needed";
      if (!IsOneLine(value)) return "control characters are not allowed";
      return std::nullopt;
    case FieldKind::Number:
      if (!IsWholeNumber(value)) return "not a whole number";
      return std::nullopt;
    case FieldKind::Flag:
      if (value != "0" && value != "1") return "0 or 1 is needed";
      return std::nullopt;
    case FieldKind::Text:
      if (!IsOneLine(value)) return "control characters are not allowed";
      return std::nullopt;
    case FieldKind::Host:
      if (value.empty()) {
        if (field.MayBeEmpty) return std::nullopt;
        return "a host name is needed";
      }
      // The rule the upload applies before a host goes into a request.
      if (!IsPlainHost(value)) return "only letters, digits, '-', '.' and '_' make a host name";
      return std::nullopt;
    case FieldKind::TcpPort: {
      const int lowest = field.MayBeEmpty ? 0 : kLowestTcpPort;
      if (!IsWholeNumber(value) || ParseInteger(value) < lowest ||
          ParseInteger(value) > kHighestTcpPort)
        return "a port number from " + std::to_string(lowest) + " to " +
               std::to_string(kHighestTcpPort) + " is needed";
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::string ShownText(const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  for (unsigned char c : text) {
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      shown += std::string("\\x") + kHex[c >> 4] + kHex[c & 0xF];
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

std::string MissingPortWarning(const std::string& port) {
  std::string device = platform::SerialDevicePath(port);
  if (platform::DeviceExists(device)) return {};
  return "warning: " + device +
         " does not exist now; kept all the same (an adapter may be plugged in later)";
}
