#include "publish/home_assistant.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/decimal_text.h"
#include "measure/dew_point.h"

namespace publish {

namespace {

constexpr char kTopicRoot[] = "barovane/";
constexpr char kDiscoveryPrefix[] = "homeassistant/sensor/";
constexpr char kDeviceModel[] = "Barovane weather station";
constexpr char kManufacturer[] = "Barovane";
// As the log line: one decimal, cut.
constexpr int kReadingDecimals = 1;
// A reading takes some seconds besides the pause; a missed reading or two is not an outage.
constexpr int32_t kReadingsBeforeExpiry = 3;
constexpr int32_t kCycleAllowanceSeconds = 60;
constexpr int32_t kLongestDelayMinutes = 35791;

struct Sensor {
  const char* Object;  // the topic part, the unique ID's end and the state's key
  const char* Name;
  const char* DeviceClass;
  const char* Unit;
};
constexpr Sensor kSensors[] = {
    {"temperature", "Temperature", "temperature",
     "\xC2\xB0"
     "C"},
    {"pressure", "Sea-level pressure", "atmospheric_pressure", "hPa"},
    {"humidity", "Humidity", "humidity", "%"},
    {"dew_point", "Dew point", "temperature",
     "\xC2\xB0"
     "C"},
};

// JSON has no nan or inf.
std::string JsonNumber(float value) {
  std::string text = FormatDecimal(value, kReadingDecimals);
  return text == "nan" || text == "inf" || text == "-inf" ? "null" : text;
}

// The value as the log line writes it, read back: what the history report computes from.
float AsLogged(float value) {
  const std::string text = FormatDecimal(value, kReadingDecimals);
  float logged = std::numeric_limits<float>::quiet_NaN();
  std::from_chars(text.data(), text.data() + text.size(), logged);
  return logged;
}

// The dew point of the logged figures, with one decimal: the history page shows the same.
std::string DewPointJson(float temperature, float humidity) {
  const float dew = DewPointTenths(AsLogged(temperature), AsLogged(humidity));
  if (!std::isfinite(dew)) return "null";
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, dew, std::chars_format::fixed, 1).ptr;
  const std::string_view shown(text, static_cast<size_t>(end - text));
  return shown == "-0.0" ? "0.0" : std::string(shown);
}

}  // namespace

std::string StateTopic(const std::string& node) {
  return kTopicRoot + node + "/state";
}

std::string StatusTopic(const std::string& node) {
  return kTopicRoot + node + "/status";
}

int32_t ExpireAfterSeconds(int32_t delayMinutes) {
  const int32_t minutes = std::clamp(delayMinutes, 0, kLongestDelayMinutes);
  return kReadingsBeforeExpiry * (minutes * 60 + kCycleAllowanceSeconds);
}

std::vector<MqttMessage> DiscoveryMessages(const HomeAssistantNode& node) {
  const std::string base = "barovane_" + node.Node;
  nlohmann::json identifiers = nlohmann::json::array({base});
  if (!node.StationId.empty()) identifiers.push_back(node.StationId);
  const nlohmann::json device = {{"identifiers", identifiers},
                                 {"name", "Barovane " + node.Node},
                                 {"model", kDeviceModel},
                                 {"manufacturer", kManufacturer},
                                 {"sw_version", node.Version}};
  std::vector<MqttMessage> messages;
  for (const Sensor& sensor : kSensors) {
    const nlohmann::json config = {
        {"name", sensor.Name},
        {"unique_id", base + "_" + sensor.Object},
        {"state_topic", StateTopic(node.Node)},
        {"value_template", std::string("{{ value_json.") + sensor.Object + " }}"},
        {"device_class", sensor.DeviceClass},
        {"unit_of_measurement", sensor.Unit},
        {"state_class", "measurement"},
        {"availability_topic", StatusTopic(node.Node)},
        {"expire_after", ExpireAfterSeconds(node.DelayMinutes)},
        {"device", device},
    };
    // Texts that are not UTF-8 (a station ID typed in another code page) are replaced, not
    // thrown over.
    messages.push_back({kDiscoveryPrefix + node.Node + "/" + sensor.Object + "/config",
                        config.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
  }
  return messages;
}

std::string StatePayload(const platform::DateTime& utc, float temperature, float pressure,
                         float humidity) {
  char time[64];
  std::snprintf(time, sizeof time, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.Year, utc.Month, utc.Day,
                utc.Hour, utc.Minute, utc.Second);
  return std::string("{\"time\":\"") + time + "\",\"temperature\":" + JsonNumber(temperature) +
         ",\"pressure\":" + JsonNumber(pressure) + ",\"humidity\":" + JsonNumber(humidity) +
         ",\"dew_point\":" + DewPointJson(temperature, humidity) + "}";
}

}  // namespace publish
