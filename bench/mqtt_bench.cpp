// What publishing costs: the packet encoder and decoder alone; one Publish call on the caller's
// side (it only queues); and the whole delivery of a ~100-byte retained QoS 1 message through a
// connected client to a broker on the loopback and back (PUBACK), counted in CPU time of the
// whole process (all threads: caller, client thread, and the small in-process broker that
// answers). The client's resident memory shows as a counter.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "platform/sockets.h"
#include "publish/mqtt_client.h"
#include "publish/mqtt_packets.h"

namespace {

const std::string kTopic = "barovane/station/state";
const std::string kPayload =
    R"({"time": "2026-12-16T13:05:00Z", "temperature": 20.1, "pressure": 1013.2, "humidity": 55.0})";

long ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    if (word == "VmRSS:") {
      long kilobytes = 0;
      status >> kilobytes;
      return kilobytes;
    }
  }
  return -1;
}

// Answers CONNECT with CONNACK and each QoS 1 PUBLISH with PUBACK, and counts the PUBLISHes.
class LoopbackBroker {
 public:
  LoopbackBroker() {
    listener_ = platform::ListenLoopback(port_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackBroker() {
    done_ = true;
    thread_.join();
    platform::CloseSocket(listener_);
  }
  uint16_t Port() const { return port_; }
  long Published() const { return published_; }
  void WaitForPublished(long count) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return published_ >= count || done_; });
  }

 private:
  void Serve() {
    platform::SocketHandle connection = platform::kNoSocket;
    while (!done_ && connection == platform::kNoSocket) {
      connection = platform::AcceptConnection(listener_, 100);
    }
    std::string pending;
    char chunk[65536];
    platform::SocketError error;
    while (!done_) {
      const platform::SocketReadiness ready =
          platform::WaitSocket(connection, false, nullptr, 100, error);
      if (!ready.Readable) continue;
      const long got = platform::ReceiveSome(connection, chunk, sizeof chunk, error);
      if (got < 0) break;
      pending.append(chunk, static_cast<size_t>(got));
      std::string answers;
      long publishes = 0;
      for (;;) {  // whole packets: type byte, remaining length, body
        size_t length = 0, at = 1;
        int shift = 0;
        while (at < pending.size() && (pending[at] & 0x80)) {
          length |= static_cast<size_t>(pending[at++] & 0x7F) << shift;
          shift += 7;
        }
        if (at >= pending.size()) break;
        length |= static_cast<size_t>(pending[at++] & 0x7F) << shift;
        if (pending.size() < at + length) break;
        const uint8_t type = static_cast<uint8_t>(pending[0]) >> 4;
        if (type == 1) answers += std::string("\x20\x02\x00\x00", 4);
        if (type == 12) answers += std::string("\xD0\x00", 2);
        if (type == 3) {
          ++publishes;
          const size_t topicBytes =
              (static_cast<uint8_t>(pending[at]) << 8) | static_cast<uint8_t>(pending[at + 1]);
          if (pending[0] & 0x06) answers += "\x40\x02" + pending.substr(at + 2 + topicBytes, 2);
        }
        pending.erase(0, at + length);
      }
      if (!answers.empty()) platform::SendSome(connection, answers, error);
      if (publishes > 0) {
        std::lock_guard<std::mutex> hold(lock_);
        published_ += publishes;
        changed_.notify_all();
      }
    }
    platform::CloseSocket(connection);
    std::lock_guard<std::mutex> hold(lock_);
    changed_.notify_all();
  }

  uint16_t port_ = 0;
  platform::SocketHandle listener_;
  std::thread thread_;
  std::atomic<bool> done_{false};
  std::mutex lock_;
  std::condition_variable changed_;
  std::atomic<long> published_{0};
};

void EncodePublish(benchmark::State& state) {
  for (auto _ : state) {
    std::string packet = publish::EncodePublish(kTopic, kPayload, 1, true, false, 7);
    benchmark::DoNotOptimize(packet);
  }
}
BENCHMARK(EncodePublish);

void DecodePublish(benchmark::State& state) {
  const std::string packet = publish::EncodePublish(kTopic, kPayload, 1, true, false, 7);
  publish::IncomingPacket decoded;
  for (auto _ : state) {
    publish::PacketDecoder decoder;
    decoder.Feed(packet);
    benchmark::DoNotOptimize(decoder.Next(decoded));
  }
}
BENCHMARK(DecodePublish);

// A client connected to the loopback broker, with the resident memory it added.
struct ConnectedClient {
  LoopbackBroker Broker;
  long ResidentBefore = ResidentKilobytes();
  std::unique_ptr<publish::MqttClient> Client;
  std::mutex Lock;
  std::condition_variable Changed;
  bool Up = false;

  ConnectedClient() {
    publish::MqttConfig config;
    config.Host = "127.0.0.1";
    config.Port = Broker.Port();
    config.ClientId = "bench";
    config.Will.Topic = "barovane/station/status";
    config.Will.Payload = "offline";
    Client = std::make_unique<publish::MqttClient>(config);
    Client->OnConnected = [this] {
      std::lock_guard<std::mutex> hold(Lock);
      Up = true;
      Changed.notify_all();
    };
    Client->Start();
    std::unique_lock<std::mutex> hold(Lock);
    Changed.wait(hold, [&] { return Up; });
  }
  ~ConnectedClient() { Client->Stop(1000); }
};

// The caller's side only: the call queues and returns.
void PublishCall(benchmark::State& state) {
  ConnectedClient connected;
  long sent = 0;
  for (auto _ : state) {
    connected.Client->Publish(kTopic + std::to_string(sent++ % 16), kPayload, 1, true);
  }
}
BENCHMARK(PublishCall);

// One message all the way: queued, encoded, sent, acknowledged; CPU of every thread.
void PublishDelivered(benchmark::State& state) {
  ConnectedClient connected;
  long sent = 0;
  for (auto _ : state) {
    connected.Client->Publish(kTopic, kPayload, 1, true);
    connected.Broker.WaitForPublished(++sent);
  }
  state.counters["client_rss_kB"] =
      static_cast<double>(ResidentKilobytes() - connected.ResidentBefore);
}
BENCHMARK(PublishDelivered)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
