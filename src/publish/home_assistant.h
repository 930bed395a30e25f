#pragma once
// The messages that put the readings into Home Assistant through its MQTT discovery: a retained
// config message per sensor, a retained state message per reading, and the availability.
// Pure functions of their arguments, so a table of cases tests them.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace publish {

inline constexpr char kAvailableText[] = "online";
inline constexpr char kUnavailableText[] = "offline";
// Home Assistant announces its own start on this topic; the configs go out again then.
inline constexpr char kHomeAssistantStatusTopic[] = "homeassistant/status";

struct MqttMessage {
  std::string Topic, Payload;
  bool operator==(const MqttMessage&) const = default;
};

struct HomeAssistantNode {
  std::string Node;       // checked as [a-z0-9_-]{1,64}: it goes into the topics
  std::string StationId;  // the upload's station ID, in the device's identifiers when set
  std::string Version;    // the program's
  int32_t DelayMinutes = 10;
};

// "barovane/NODE/state" and "barovane/NODE/status".
std::string StateTopic(const std::string& node);
std::string StatusTopic(const std::string& node);
// Seconds after which Home Assistant shows a sensor as unavailable without a new state: a few
// reading intervals.
int32_t ExpireAfterSeconds(int32_t delayMinutes);
// One config message per sensor on homeassistant/sensor/NODE/OBJECT/config.
std::vector<MqttMessage> DiscoveryMessages(const HomeAssistantNode& node);
// {"time":"2026-12-16T13:05:00Z","temperature":20.1,"pressure":1013.2,"humidity":55,
// "dew_point":10.8}: the reading's UTC time, the values as the log line writes them, and the dew
// point of those values with one decimal (null for a value that is not a number).
std::string StatePayload(const platform::DateTime& utc, float temperature, float pressure,
                         float humidity);

}  // namespace publish
