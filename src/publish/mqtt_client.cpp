#include "publish/mqtt_client.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/sockets.h"
#include "publish/mqtt_packets.h"

namespace publish {
namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

constexpr int kConnectTimeoutMs = 10000;
constexpr Milliseconds kConnackTimeout{10000};
constexpr Milliseconds kFirstBackoff{1000};
constexpr Milliseconds kLongestBackoff{60000};
// The queue for the client's thread: a day of readings fits many times over once retained
// messages on one topic replace each other.
constexpr size_t kMaxQueuedMessages = 256;
constexpr size_t kMaxQueuedBytes = 256 * 1024;
// QoS 1 messages sent and not yet acknowledged (a broker's usual in-flight window is 20).
constexpr size_t kMaxInFlight = 16;
// Bytes put in the way of the OS at one time; the rest waits in the queue.
constexpr size_t kMaxOutgoingBytes = 64 * 1024;
constexpr size_t kReceiveChunkBytes = 4096;
// How long Stop waits for the thread beyond its limit before leaving it to end on its own.
constexpr Milliseconds kStopGrace{250};
// Without a waker (the OS had no handle to spare) the thread looks at its queue this often.
constexpr int kPollWithoutWakerMs = 100;

struct Message {
  std::string Topic;
  std::string Payload;
  int Qos = 0;
  bool Retain = false;
  uint16_t PacketId = 0;
};

std::string HostPort(const MqttConfig& config) {
  return config.Host + ":" + std::to_string(config.Port);
}

int MillisecondsUntil(Clock::time_point when) {
  const auto left = std::chrono::duration_cast<Milliseconds>(when - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 24 * 3600 * 1000));
}

std::string SecondsText(Milliseconds span) {
  const long long tenths = span.count() / 100;
  return std::to_string(tenths / 10) + (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "") +
         " s";
}

// What the client's thread and the caller share. The thread holds it too, so that a thread left
// behind by Stop (stuck in the system resolver) ends later without touching freed memory.
struct Shared {
  MqttConfig Config;
  std::function<void()> OnConnected;
  std::function<void(const std::string&, const std::string&)> OnMessage;
  std::function<void(const std::string&)> OnStateChange;
  std::unique_ptr<platform::SocketWaker> Waker;

  std::mutex Lock;  // guards everything down to Connected
  std::condition_variable Changed;
  std::deque<Message> Queue;
  size_t QueuedBytes = 0;
  bool SessionOpen = false;  // Publish wakes the thread only while it can send
  bool Stopping = false;
  Clock::time_point StopDeadline;
  bool Finished = false;
  std::vector<std::string> Rejected;  // texts for the thread to report

  std::atomic<bool> Connected{false};

  // The callbacks run under this, and not at all once Stop gave up waiting for the thread.
  std::mutex CallbackLock;
  bool CallbacksOff = false;
  // The client's thread only: each change of state is told once, so a broker that stays away is
  // one line, not one a minute.
  std::string LastStateText;
};

void ReportState(Shared& shared, const std::string& text) {
  if (text == shared.LastStateText) return;
  shared.LastStateText = text;
  std::lock_guard<std::mutex> hold(shared.CallbackLock);
  if (!shared.CallbacksOff && shared.OnStateChange) shared.OnStateChange(text);
}

// One connection's life on the client's thread, from the TCP connect to the close.
class Session {
 public:
  Session(Shared& shared, std::vector<Message>& inFlight, uint16_t& lastPacketId)
      : shared_(shared), inFlight_(inFlight), lastPacketId_(lastPacketId) {}
  ~Session() { platform::CloseSocket(socket_); }

  // True when the broker accepted the CONNECT (the back-off starts over).
  bool Run();

 private:
  enum class Step { Continue, End };

  void Report(const std::string& text);
  bool IsStopping();
  Step Receive();
  Step Handle(const IncomingPacket& packet);
  Step Accept();
  void TakeFromQueue();
  uint16_t NextPacketId();
  bool SendPending();
  void AddPacket(const std::string& packet);
  void Close();

  Shared& shared_;
  std::vector<Message>& inFlight_;
  uint16_t& lastPacketId_;
  platform::SocketHandle socket_ = platform::kNoSocket;
  PacketDecoder decoder_;
  std::string outgoing_;
  bool accepted_ = false;
  bool pingOutstanding_ = false;
  Clock::time_point lastSent_;
  Clock::time_point lastReceived_;
};

void Session::Report(const std::string& text) {
  ReportState(shared_, text);
}

bool Session::IsStopping() {
  std::lock_guard<std::mutex> hold(shared_.Lock);
  return shared_.Stopping;
}

bool Session::Run() {
  const MqttConfig& config = shared_.Config;
  platform::SocketError error;
  do {
    error = {};
    socket_ = platform::ConnectTcpWithin(config.Host, config.Port, kConnectTimeoutMs,
                                         shared_.Waker.get(), error);
    // A wake left over from a Publish is no reason to give up; only Stop is.
  } while (socket_ == platform::kNoSocket && error.Interrupted && !IsStopping());
  if (socket_ == platform::kNoSocket) {
    if (!error.Interrupted) Report("cannot reach " + HostPort(config) + ": " + error.Text);
    return false;
  }

  ConnectFields fields;
  fields.ClientId = config.ClientId;
  fields.User = config.User;
  fields.Password = config.Password;
  fields.WillTopic = config.Will.Topic;
  fields.WillPayload = config.Will.Payload;
  fields.WillQos = config.Will.Qos;
  fields.WillRetain = config.Will.Retain;
  fields.KeepAliveSeconds = config.KeepAliveSeconds;
  const Clock::time_point start = Clock::now();
  lastReceived_ = start;
  AddPacket(EncodeConnect(fields));
  const Milliseconds keepAlive{1000 * config.KeepAliveSeconds};
  const Milliseconds silenceLimit = keepAlive * 3 / 2;

  for (;;) {
    if (accepted_) TakeFromQueue();
    Clock::time_point now = Clock::now();
    Clock::time_point wakeAt = now + kConnackTimeout;

    bool stopping;
    Clock::time_point stopDeadline;
    std::vector<std::string> rejected;
    {
      std::lock_guard<std::mutex> hold(shared_.Lock);
      stopping = shared_.Stopping;
      stopDeadline = shared_.StopDeadline;
      rejected.swap(shared_.Rejected);
    }
    // Outside the lock: the callback may publish.
    for (const std::string& text : rejected) Report(text);
    if (stopping) {
      bool allSent;
      {
        std::lock_guard<std::mutex> hold(shared_.Lock);
        allSent = shared_.Queue.empty() && inFlight_.empty() && outgoing_.empty();
      }
      if ((accepted_ && allSent) || now >= stopDeadline) {
        Close();
        return accepted_;
      }
      wakeAt = std::min(wakeAt, stopDeadline);
    }

    if (!accepted_) {
      if (now >= start + kConnackTimeout) {
        Report("no answer from " + HostPort(config) + " within " + SecondsText(kConnackTimeout));
        return false;
      }
      wakeAt = std::min(wakeAt, start + kConnackTimeout);
    } else if (keepAlive.count() > 0) {
      if (now >= lastReceived_ + silenceLimit) {
        Report("lost the connection to " + HostPort(config) + ": no answer within " +
               SecondsText(silenceLimit));
        return true;
      }
      if (now >= lastSent_ + keepAlive && !pingOutstanding_) {
        AddPacket(EncodePingreq());
        pingOutstanding_ = true;
      }
      wakeAt = std::min({wakeAt, lastReceived_ + silenceLimit,
                         pingOutstanding_ ? wakeAt : lastSent_ + keepAlive});
    }

    if (!SendPending()) return accepted_;
    int waitMs = MillisecondsUntil(wakeAt);
    if (!shared_.Waker) waitMs = std::min(waitMs, kPollWithoutWakerMs);
    const platform::SocketReadiness ready =
        platform::WaitSocket(socket_, !outgoing_.empty(), shared_.Waker.get(), waitMs, error);
    if (ready.Failed) {
      Report("lost the connection to " + HostPort(config) + ": " + error.Text);
      return accepted_;
    }
    if (ready.Readable && Receive() == Step::End) return accepted_;
  }
}

// Reads what has arrived and acts on each whole packet.
Session::Step Session::Receive() {
  char chunk[kReceiveChunkBytes];
  platform::SocketError error;
  for (;;) {
    const long got = platform::ReceiveSome(socket_, chunk, sizeof chunk, error);
    if (got < 0) {
      Report("lost the connection to " + HostPort(shared_.Config) + ": " + error.Text);
      return Step::End;
    }
    if (got == 0) break;
    lastReceived_ = Clock::now();
    decoder_.Feed(std::string_view(chunk, static_cast<size_t>(got)));
    if (static_cast<size_t>(got) < sizeof chunk) break;
  }
  IncomingPacket packet;
  for (;;) {
    switch (decoder_.Next(packet)) {
      case PacketDecoder::Result::NeedMore:
        return Step::Continue;
      case PacketDecoder::Result::Error:
        Report("protocol error from " + HostPort(shared_.Config) + ": " + decoder_.Error());
        return Step::End;
      case PacketDecoder::Result::Packet:
        if (Handle(packet) == Step::End) return Step::End;
        break;
    }
  }
}

Session::Step Session::Handle(const IncomingPacket& packet) {
  const std::string broker = HostPort(shared_.Config);
  if (!accepted_ && packet.Type != PacketType::Connack) {
    Report("protocol error from " + broker + ": a packet before CONNACK");
    return Step::End;
  }
  switch (packet.Type) {
    case PacketType::Connack:
      if (accepted_) {
        Report("protocol error from " + broker + ": a second CONNACK");
        return Step::End;
      }
      if (packet.ReturnCode != 0) {
        Report("refused by " + broker + ": " + ConnackReturnText(packet.ReturnCode));
        return Step::End;
      }
      return Accept();
    case PacketType::Publish:
      if (packet.Qos == 2) {  // only ever subscribed with QoS 0
        Report("protocol error from " + broker + ": a QoS 2 message");
        return Step::End;
      }
      if (packet.Qos == 1) AddPacket(EncodePuback(packet.PacketId));
      {
        std::lock_guard<std::mutex> hold(shared_.CallbackLock);
        if (!shared_.CallbacksOff && shared_.OnMessage)
          shared_.OnMessage(packet.Topic, packet.Payload);
      }
      return Step::Continue;
    case PacketType::Puback: {
      const auto acked = std::find_if(inFlight_.begin(), inFlight_.end(), [&](const Message& m) {
        return m.PacketId == packet.PacketId;
      });
      if (acked != inFlight_.end()) inFlight_.erase(acked);
      return Step::Continue;
    }
    case PacketType::Suback:
      for (size_t i = 0; i < packet.GrantedQos.size(); ++i) {
        if (packet.GrantedQos[i] == 0x80 && i < shared_.Config.Subscriptions.size()) {
          Report(broker + " refused the subscription to " + shared_.Config.Subscriptions[i]);
        }
      }
      return Step::Continue;
    case PacketType::Pingresp:
      pingOutstanding_ = false;
      return Step::Continue;
    default:  // QoS 2 flows and UNSUBACK: this client starts none of them
      Report("protocol error from " + broker + ": an unexpected packet (type " +
             std::to_string(static_cast<int>(packet.Type)) + ")");
      return Step::End;
  }
}

Session::Step Session::Accept() {
  accepted_ = true;
  const MqttConfig& config = shared_.Config;
  if (!config.Subscriptions.empty()) {
    AddPacket(EncodeSubscribe(NextPacketId(), config.Subscriptions, 0));
  }
  // What the last connection sent and never saw acknowledged goes first, marked as a repeat.
  for (Message& message : inFlight_) {
    message.PacketId = NextPacketId();
    AddPacket(
        EncodePublish(message.Topic, message.Payload, 1, message.Retain, true, message.PacketId));
  }
  if (!SendPending()) return Step::End;
  {
    std::lock_guard<std::mutex> hold(shared_.Lock);
    shared_.SessionOpen = true;
  }
  shared_.Connected = true;
  Report("connected to " + HostPort(config));
  std::lock_guard<std::mutex> hold(shared_.CallbackLock);
  if (!shared_.CallbacksOff && shared_.OnConnected) shared_.OnConnected();
  return Step::Continue;
}

// Moves queued messages into the outgoing bytes, as far as the in-flight window allows.
void Session::TakeFromQueue() {
  std::lock_guard<std::mutex> hold(shared_.Lock);
  while (!shared_.Queue.empty() && outgoing_.size() < kMaxOutgoingBytes) {
    Message& message = shared_.Queue.front();
    if (message.Qos == 1 && inFlight_.size() >= kMaxInFlight) break;
    if (message.Qos == 1) message.PacketId = NextPacketId();
    AddPacket(EncodePublish(message.Topic, message.Payload, message.Qos, message.Retain, false,
                            message.PacketId));
    shared_.QueuedBytes -= message.Topic.size() + message.Payload.size();
    if (message.Qos == 1) inFlight_.push_back(std::move(message));
    shared_.Queue.pop_front();
  }
}

uint16_t Session::NextPacketId() {
  for (;;) {
    lastPacketId_ = static_cast<uint16_t>(lastPacketId_ == 65535 ? 1 : lastPacketId_ + 1);
    const bool inUse = std::any_of(inFlight_.begin(), inFlight_.end(),
                                   [&](const Message& m) { return m.PacketId == lastPacketId_; });
    if (!inUse) return lastPacketId_;
  }
}

void Session::AddPacket(const std::string& packet) {
  outgoing_ += packet;
  lastSent_ = Clock::now();
}

// Hands the OS what it takes now; false (reported) when the connection failed.
bool Session::SendPending() {
  while (!outgoing_.empty()) {
    platform::SocketError error;
    const long sent = platform::SendSome(socket_, outgoing_, error);
    if (sent < 0) {
      Report("lost the connection to " + HostPort(shared_.Config) + ": " + error.Text);
      return false;
    }
    if (sent == 0) break;
    outgoing_.erase(0, static_cast<size_t>(sent));
  }
  return true;
}

// The end of a Stop: DISCONNECT (the broker then drops the will), and what the broker still
// sends is read, so that the close is an orderly one and not a reset that could lose it.
void Session::Close() {
  platform::SocketError error;
  platform::SendSome(socket_, EncodeDisconnect(), error);
  char chunk[kReceiveChunkBytes];
  while (platform::ReceiveSome(socket_, chunk, sizeof chunk, error) > 0) {
  }
  if (accepted_) Report("disconnected from " + HostPort(shared_.Config));
}

void RunClient(const std::shared_ptr<Shared>& shared) {
  std::vector<Message> inFlight;
  uint16_t lastPacketId = 0;
  Milliseconds backoff = kFirstBackoff;
  for (;;) {
    bool accepted;
    {
      Session session(*shared, inFlight, lastPacketId);
      accepted = session.Run();
    }
    shared->Connected = false;
    std::unique_lock<std::mutex> hold(shared->Lock);
    shared->SessionOpen = false;
    if (shared->Stopping) break;
    if (accepted) backoff = kFirstBackoff;
    shared->Changed.wait_for(hold, backoff, [&] { return shared->Stopping; });
    if (shared->Stopping) break;
    backoff = std::min(backoff * 2, kLongestBackoff);
  }
  std::lock_guard<std::mutex> hold(shared->Lock);
  shared->Finished = true;
  shared->Changed.notify_all();
}

}  // namespace

struct MqttClient::State {
  std::shared_ptr<Shared> Common;
  std::thread Thread;
  bool Started = false;
  bool Stopped = false;
};

MqttClient::MqttClient(MqttConfig config) : state_(std::make_unique<State>()) {
  state_->Common = std::make_shared<Shared>();
  state_->Common->Config = std::move(config);
}

MqttClient::~MqttClient() {
  if (state_->Started && !state_->Stopped) Stop(0);
}

void MqttClient::Start() {
  if (state_->Started) return;
  state_->Started = true;
  Shared& shared = *state_->Common;
  shared.OnConnected = OnConnected;
  shared.OnMessage = OnMessage;
  shared.OnStateChange = OnStateChange;
  platform::SocketError error;
  shared.Waker = platform::MakeSocketWaker(error);
  if (!shared.Waker && shared.OnStateChange) {
    shared.OnStateChange("publishing slowed down: " + error.Text);
  }
  state_->Thread = std::thread(RunClient, state_->Common);
}

void MqttClient::Publish(std::string topic, std::string payload, int qos, bool retain) {
  Shared& shared = *state_->Common;
  const std::string fault = CheckPublishable(topic, payload.size(), qos);
  bool wake;
  {
    std::lock_guard<std::mutex> hold(shared.Lock);
    if (shared.Finished) return;
    if (!fault.empty()) {
      shared.Rejected.push_back("cannot publish to " + topic.substr(0, 200) + ": " + fault);
      return;
    }
    // Fire-and-forget messages are of no use later; retained ones are what a newcomer sees.
    if (!shared.SessionOpen && !retain && qos == 0) return;
    if (retain) {
      // The broker keeps one retained message per topic: only the newest need wait.
      const auto earlier =
          std::find_if(shared.Queue.begin(), shared.Queue.end(),
                       [&](const Message& m) { return m.Retain && m.Topic == topic; });
      if (earlier != shared.Queue.end()) {
        shared.QueuedBytes -= earlier->Topic.size() + earlier->Payload.size();
        shared.Queue.erase(earlier);
      }
    }
    shared.QueuedBytes += topic.size() + payload.size();
    shared.Queue.push_back(Message{std::move(topic), std::move(payload), qos, retain, 0});
    while (shared.Queue.size() > kMaxQueuedMessages ||
           (shared.QueuedBytes > kMaxQueuedBytes && shared.Queue.size() > 1)) {
      shared.QueuedBytes -= shared.Queue.front().Topic.size() + shared.Queue.front().Payload.size();
      shared.Queue.pop_front();
    }
    wake = shared.SessionOpen;
  }
  if (wake && shared.Waker) shared.Waker->Wake();
}

void MqttClient::Stop(int timeoutMs) {
  if (!state_->Started || state_->Stopped) return;
  state_->Stopped = true;
  Shared& shared = *state_->Common;
  const Clock::time_point deadline = Clock::now() + Milliseconds(std::max(timeoutMs, 0));
  std::unique_lock<std::mutex> hold(shared.Lock);
  shared.Stopping = true;
  shared.StopDeadline = deadline;
  shared.Changed.notify_all();
  if (shared.Waker) shared.Waker->Wake();
  const bool ended =
      shared.Changed.wait_until(hold, deadline + kStopGrace, [&] { return shared.Finished; });
  hold.unlock();
  if (ended) {
    state_->Thread.join();
    return;
  }
  // Stuck in the system resolver: leave the thread to end on its own, without a word to the caller.
  {
    std::lock_guard<std::mutex> off(shared.CallbackLock);
    shared.CallbacksOff = true;
  }
  state_->Thread.detach();
}

bool MqttClient::Connected() const {
  return state_->Common->Connected;
}

}  // namespace publish
