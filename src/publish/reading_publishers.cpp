#include "publish/reading_publishers.h"

#include <memory>
#include <mutex>

#include "core/publishing_settings.h"
#include "core/seams.h"
#include "core/settings.h"
#include "publish/destinations.h"
#include "publish/home_assistant.h"
#include "publish/mqtt_client.h"
#include "sensor/station_record.h"

namespace publish {

namespace {

constexpr int kConfigQos = 1;
constexpr int kStateQos = 0;
constexpr char kClientIdPrefix[] = "barovane-";

// One broker connection carrying the Home Assistant messages of one node.
class HomeAssistantPublisher {
 public:
  HomeAssistantPublisher(const MqttSettings& mqtt, HomeAssistantNode node, Notice notice)
      : node_(std::move(node)), client_(ClientConfig(mqtt, node_.Node)) {
    client_.OnConnected = [this] {
      SendDiscovery();
      client_.Publish(StatusTopic(node_.Node), kAvailableText, kConfigQos, true);
    };
    // Home Assistant forgets what it was told when it restarts; it says so on its status topic.
    client_.OnMessage = [this](const std::string& topic, const std::string& payload) {
      if (topic == kHomeAssistantStatusTopic && payload == kAvailableText) SendDiscovery();
    };
    client_.OnStateChange = [notice = std::move(notice)](const std::string& text) {
      if (notice) notice("MQTT: " + text);
    };
  }

  void Start() { client_.Start(); }

  void Publish(const platform::DateTime& utc, const StationRecord& station, int32_t delayMinutes) {
    bool delayChanged;
    {
      std::lock_guard lock(lock_);
      delayChanged = delayMinutes != node_.DelayMinutes;
      node_.DelayMinutes = delayMinutes;
    }
    // The sensors' expiry follows the pause between readings.
    if (delayChanged) SendDiscovery();
    client_.Publish(StateTopic(node_.Node),
                    StatePayload(utc, station.Temperature, station.Pressure, station.Humidity),
                    kStateQos, true);
  }

  void Stop(int timeoutMs) {
    client_.Publish(StatusTopic(node_.Node), kUnavailableText, kConfigQos, true);
    client_.Stop(timeoutMs);
  }

 private:
  static MqttConfig ClientConfig(const MqttSettings& mqtt, const std::string& node) {
    MqttConfig config;
    config.Host = mqtt.Host;
    config.Port = static_cast<uint16_t>(mqtt.Port);
    config.ClientId = kClientIdPrefix + node;
    config.User = mqtt.User;
    config.Password = mqtt.Password;
    config.Will = {StatusTopic(node), kUnavailableText, true, kConfigQos};
    config.Subscriptions = {kHomeAssistantStatusTopic};
    return config;
  }

  void SendDiscovery() {
    HomeAssistantNode node;
    {
      std::lock_guard lock(lock_);
      node = node_;
    }
    for (MqttMessage& message : DiscoveryMessages(node))
      client_.Publish(std::move(message.Topic), std::move(message.Payload), kConfigQos, true);
  }

  std::mutex lock_;  // node_.DelayMinutes: the acquisition and the client's thread
  HomeAssistantNode node_;
  MqttClient client_;
};

struct Running {
  std::mutex Lock;  // the acquisition thread publishes while the main thread may stop
  std::unique_ptr<HomeAssistantPublisher> HomeAssistant;
  Notice LastNotice;  // main thread only
};

Running& Publishers() {
  static Running running;
  return running;
}

}  // namespace

void StartPublishers(Notice notice) {
  StopPublishers();
  Publishers().LastNotice = notice;
  StartDestinations(notice);
  const MqttSettings mqtt = GetPublishingSettings().Mqtt;
  if (!mqtt.Enabled) return;
  if (mqtt.Host.empty()) {
    if (notice)
      notice("MQTT publishing is enabled in " + std::string(kPublishingFileName) +
             " but no broker host is set; nothing is published");
    return;
  }
  Settings& s = GetSettings();
  HomeAssistantNode node;
  node.Node = mqtt.Node;
  {
    std::lock_guard lock(s.TextLock);
    node.StationId = s.StationId;
  }
  node.Version = BAROVANE_VERSION;
  node.DelayMinutes = s.DelayMinutes;
  auto publisher = std::make_unique<HomeAssistantPublisher>(mqtt, node, std::move(notice));
  publisher->Start();
  std::lock_guard lock(Publishers().Lock);
  Publishers().HomeAssistant = std::move(publisher);
}

void RestartPublishers() {
  StartPublishers(Publishers().LastNotice);
}

void PublishCurrentReading() {
  Running& running = Publishers();
  std::lock_guard lock(running.Lock);
  if (!running.HomeAssistant) return;
  running.HomeAssistant->Publish(GetSeams().UtcTime(), GetStation(), GetSettings().DelayMinutes);
}

void StopPublishers() {
  std::unique_ptr<HomeAssistantPublisher> publisher;
  {
    std::lock_guard lock(Publishers().Lock);
    publisher = std::move(Publishers().HomeAssistant);
  }
  if (publisher) publisher->Stop(kStopWaitMs);
  StopDestinations();
}

bool PublishersRunning() {
  std::lock_guard lock(Publishers().Lock);
  return Publishers().HomeAssistant != nullptr;
}

}  // namespace publish
