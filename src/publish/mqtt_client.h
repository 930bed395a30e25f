#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace publish {

struct MqttWill {
  std::string Topic;  // empty: no will
  std::string Payload;
  bool Retain = true;
  int Qos = 1;
};

struct MqttConfig {
  std::string Host;
  uint16_t Port = 1883;
  std::string ClientId;
  std::string User;  // empty: no user name (and no password) in CONNECT
  std::string Password;
  MqttWill Will;
  uint16_t KeepAliveSeconds = 60;
  std::vector<std::string> Subscriptions;  // subscribed (QoS 0) after every CONNACK
};

// One broker connection on a thread of its own. Connects, keeps alive, reconnects with back-off
// (1 s doubling to 60 s) after the broker goes away. Nothing here ever blocks the caller on the
// network.
class MqttClient {
 public:
  // All three are called on the client's thread; set them before Start().
  std::function<void()> OnConnected;  // after an accepted CONNACK and the SUBSCRIBEs were sent
  std::function<void(const std::string& topic, const std::string& payload)> OnMessage;
  // One line for each change of state, for the user: "connected to HOST:PORT",
  // "cannot reach HOST:PORT: REASON", "refused by HOST:PORT: bad user name or password", ...
  std::function<void(const std::string& text)> OnStateChange;

  explicit MqttClient(MqttConfig config);
  ~MqttClient();  // Stop(0) when still running
  void Start();
  // Queues the message for the client's thread and returns at once. The queue is bounded; when
  // full, the oldest messages are dropped first. While disconnected, retained messages wait in the
  // queue for the next connection.
  void Publish(std::string topic, std::string payload, int qos, bool retain);
  // Sends what is queued (waiting at most timeoutMs for the network and for QoS 1 acks), then a
  // DISCONNECT (so the broker does not send the will), and ends the thread.
  void Stop(int timeoutMs);
  bool Connected() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace publish
