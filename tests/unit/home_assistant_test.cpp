#include "publish/home_assistant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "measure/log_file.h"

namespace {

using nlohmann::json;

// The state's numbers are the log line's texts, whatever the float; the dew point is the one
// the history page computes from those texts (22.56 and 45.04 are logged as 22.5 and 45.0).
TEST(HomeAssistantState, ValuesAsTheLogLineWritesThem) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float Temperature, Pressure, Humidity;
    const char* Values;  // after the time
  } cases[] = {
      {20.1f, 1013.2f, 55.0f,
       R"("temperature":20.1,"pressure":1013.2,"humidity":55,"dew_point":10.8)"},
      {22.56f, 1022.89f, 45.04f,
       R"("temperature":22.5,"pressure":1022.8,"humidity":45.0,"dew_point":10.0)"},
      {-0.04f, 0.0f, 100.0f, R"("temperature":-0.0,"pressure":0,"humidity":100,"dew_point":0.0)"},
      {-12.75f, 987.05f, 0.5f,
       R"("temperature":-12.7,"pressure":987.0,"humidity":0.5,"dew_point":-63.8)"},
      {nan, inf, -inf, R"("temperature":null,"pressure":null,"humidity":null,"dew_point":null)"},
  };
  const platform::DateTime utc{2026, 12, 16, 13, 5, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Values);
    const std::string payload = publish::StatePayload(utc, c.Temperature, c.Pressure, c.Humidity);
    EXPECT_EQ(payload, std::string(R"({"time":"2026-12-16T13:05:00Z",)") + c.Values + "}");
    const json state = json::parse(payload);
    if (std::isfinite(c.Temperature)) {
      // The same figures as the log line's fields, read back as numbers.
      const std::string line = FormatLogLine(utc, c.Temperature, c.Pressure, c.Humidity);
      const std::string fields = line.substr(line.find(':', line.find(':') + 1) + 1);
      EXPECT_EQ(fields, state["temperature"].dump() + ":" + state["pressure"].dump() + ":" +
                            state["humidity"].dump() + "\r\n");
    }
  }
  EXPECT_EQ(
      publish::StatePayload({2027, 1, 2, 3, 4, 5}, 1, 2, 3),
      R"({"time":"2027-01-02T03:04:05Z","temperature":1,"pressure":2,"humidity":3,"dew_point":-39.7})");
}

TEST(HomeAssistantDiscovery, OneRetainableConfigPerSensor) {
  const publish::HomeAssistantNode node{"garden", "IBERLIN42", "1.2.0", 10};
  const auto messages = publish::DiscoveryMessages(node);
  struct Expected {
    const char* Object;
    const char* DeviceClass;
    const char* Unit;
  } expected[] = {
      {"temperature", "temperature",
       "\xC2\xB0"
       "C"},
      {"pressure", "atmospheric_pressure", "hPa"},
      {"humidity", "humidity", "%"},
      {"dew_point", "temperature",
       "\xC2\xB0"
       "C"},
  };
  ASSERT_EQ(messages.size(), std::size(expected));
  for (size_t i = 0; i < messages.size(); ++i) {
    const Expected& e = expected[i];
    SCOPED_TRACE(e.Object);
    EXPECT_EQ(messages[i].Topic,
              std::string("homeassistant/sensor/garden/") + e.Object + "/config");
    const json config = json::parse(messages[i].Payload);
    EXPECT_FALSE(config.value("name", "").empty());
    EXPECT_EQ(config["unique_id"], std::string("barovane_garden_") + e.Object);
    EXPECT_EQ(config["state_topic"], "barovane/garden/state");
    EXPECT_EQ(config["value_template"], std::string("{{ value_json.") + e.Object + " }}");
    EXPECT_EQ(config["device_class"], e.DeviceClass);
    EXPECT_EQ(config["unit_of_measurement"], e.Unit);
    EXPECT_EQ(config["state_class"], "measurement");
    EXPECT_EQ(config["availability_topic"], "barovane/garden/status");
    EXPECT_EQ(config["expire_after"], 3 * (10 * 60 + 60));
    EXPECT_EQ(config["device"]["identifiers"], json::array({"barovane_garden", "IBERLIN42"}));
    EXPECT_EQ(config["device"]["name"], "Barovane garden");
    EXPECT_EQ(config["device"]["sw_version"], "1.2.0");
    EXPECT_FALSE(config["device"].value("model", "").empty());
  }
}

TEST(HomeAssistantDiscovery, DeviceAndExpiryEdges) {
  // No station ID: the node alone identifies the device; text that is not UTF-8 does not throw.
  auto messages = publish::DiscoveryMessages({"n", "", "1.2.0", 0});
  EXPECT_EQ(json::parse(messages[0].Payload)["device"]["identifiers"], json::array({"barovane_n"}));
  messages = publish::DiscoveryMessages({"n", "ST\xE9", "1.2.0", 0});
  EXPECT_EQ(json::parse(messages[0].Payload)["device"]["identifiers"].size(), 2u);
  // A few reading intervals, the pause clamped as the cycle clamps it.
  EXPECT_EQ(publish::ExpireAfterSeconds(0), 180);
  EXPECT_EQ(publish::ExpireAfterSeconds(-5), 180);
  EXPECT_EQ(publish::ExpireAfterSeconds(1), 360);
  EXPECT_EQ(publish::ExpireAfterSeconds(std::numeric_limits<int32_t>::max()),
            3 * (35791 * 60 + 60));
  EXPECT_EQ(publish::StatusTopic("n"), "barovane/n/status");
  EXPECT_EQ(publish::StateTopic("n"), "barovane/n/state");
}

}  // namespace
