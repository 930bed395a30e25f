// Runs one MqttClient for the broker tests: options set its configuration, commands on standard
// input drive it, and what it reports comes out on standard output, one line each, flushed at
// once so that a test can wait for it.
//
//   mqtt_probe --port N [--host H] [--client-id C] [--user U --password P]
//              [--will-topic T --will-payload P] [--keepalive S] [--subscribe FILTER]...
// Commands:
//   publish QOS RETAIN TOPIC PAYLOAD  queues one message (RETAIN 0 or 1; PAYLOAD is the rest)
//   flood COUNT TOPIC                 queues COUNT retained QoS 1 messages of about 100 bytes
//   stop MS                           Stop(MS), then exits 0
//   exit                              ends at once without Stop: no DISCONNECT, as a crash
// Output: "state: TEXT", "connected", "message: TOPIC PAYLOAD", "published N in US us (longest
// call US us)", "stopped in MS ms".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include "publish/mqtt_client.h"

namespace {

std::mutex outputLock;

void Say(const std::string& line) {
  std::lock_guard<std::mutex> hold(outputLock);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

long long MicrosecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  publish::MqttConfig config;
  config.Host = "127.0.0.1";
  config.ClientId = "barovane-probe";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--host")
      config.Host = value;
    else if (name == "--port")
      config.Port = static_cast<uint16_t>(std::stoi(value));
    else if (name == "--client-id")
      config.ClientId = value;
    else if (name == "--user")
      config.User = value;
    else if (name == "--password")
      config.Password = value;
    else if (name == "--will-topic")
      config.Will.Topic = value;
    else if (name == "--will-payload")
      config.Will.Payload = value;
    else if (name == "--keepalive")
      config.KeepAliveSeconds = static_cast<uint16_t>(std::stoi(value));
    else if (name == "--subscribe")
      config.Subscriptions.push_back(value);
    else {
      std::cerr << "unknown option " << name << "\n";
      return 2;
    }
  }

  publish::MqttClient client(config);
  client.OnConnected = [] { Say("connected"); };
  client.OnMessage = [](const std::string& topic, const std::string& payload) {
    Say("message: " + topic + " " + payload);
  };
  client.OnStateChange = [](const std::string& text) { Say("state: " + text); };
  client.Start();

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "publish") {
      int qos = 0, retain = 0;
      std::string topic, payload;
      words >> qos >> retain >> topic;
      std::getline(words >> std::ws, payload);
      const auto start = std::chrono::steady_clock::now();
      client.Publish(topic, payload, qos, retain != 0);
      Say("published 1 in " + std::to_string(MicrosecondsSince(start)) + " us");
    } else if (command == "flood") {
      int count = 0;
      std::string topic;
      words >> count >> topic;
      const std::string payload =
          R"({"time": "2026-12-16T13:05:00Z", "temperature": 20.1, "pressure": 1013.2, "humidity": 55.0})";
      long long longest = 0;
      const auto start = std::chrono::steady_clock::now();
      for (int n = 0; n < count; ++n) {
        const auto one = std::chrono::steady_clock::now();
        client.Publish(topic + "/" + std::to_string(n % 50), payload, 1, true);
        longest = std::max(longest, MicrosecondsSince(one));
      }
      Say("published " + std::to_string(count) + " in " + std::to_string(MicrosecondsSince(start)) +
          " us (longest call " + std::to_string(longest) + " us)");
    } else if (command == "stop") {
      int ms = 0;
      words >> ms;
      const auto start = std::chrono::steady_clock::now();
      client.Stop(ms);
      Say("stopped in " + std::to_string(MicrosecondsSince(start) / 1000) + " ms");
      return 0;
    } else if (command == "exit") {
      std::fflush(stdout);
      std::_Exit(3);
    }
  }
  return 0;
}
