#pragma once
// MQTT 3.1.1 packets as bytes: encoders for what the client sends, and an incremental decoder for
// what the broker sends. Pure functions, no I/O, so the decoder can be fuzzed.
//
// Every byte from the broker is untrusted: the decoder checks each length against what is left,
// bounds the remaining length and the topic length, checks the fixed-header flags of each type
// and stops at the first fault (the client then drops the connection).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace publish {

enum class PacketType : uint8_t {
  Connect = 1,
  Connack = 2,
  Publish = 3,
  Puback = 4,
  Pubrec = 5,
  Pubrel = 6,
  Pubcomp = 7,
  Subscribe = 8,
  Suback = 9,
  Unsubscribe = 10,
  Unsuback = 11,
  Pingreq = 12,
  Pingresp = 13,
  Disconnect = 14,
};

// The largest remaining length the four length bytes can carry.
constexpr size_t kMaxRemainingLength = 268435455;
// A string field (topic, client id, user name, password) carries a 16-bit length.
constexpr size_t kMaxStringBytes = 65535;

struct ConnectFields {
  std::string ClientId;
  std::string User;  // empty: neither user name nor password is sent
  std::string Password;
  std::string WillTopic;  // empty: no will
  std::string WillPayload;
  int WillQos = 0;
  bool WillRetain = false;
  uint16_t KeepAliveSeconds = 0;
};

// Why a message cannot be sent: empty when it can. Checks the topic (not empty, no wildcard, no
// NUL, valid UTF-8, fits a string field), the QoS and the packet's size.
std::string CheckPublishable(std::string_view topic, size_t payloadBytes, int qos);

// Each encoder returns the whole packet. Fields must satisfy CheckPublishable and the size limits
// above; the client checks before it encodes.
std::string EncodeConnect(const ConnectFields& fields);  // always a clean session
std::string EncodePublish(std::string_view topic, std::string_view payload, int qos, bool retain,
                          bool dup, uint16_t packetId);
std::string EncodePuback(uint16_t packetId);
// Every topic filter with the same requested QoS.
std::string EncodeSubscribe(uint16_t packetId, const std::vector<std::string>& filters, int qos);
std::string EncodePingreq();
std::string EncodeDisconnect();

// The CONNACK return codes of MQTT 3.1.1, as a text for the user ("bad user name or password").
std::string ConnackReturnText(uint8_t code);

struct IncomingPacket {
  PacketType Type = PacketType::Pingresp;
  // CONNACK
  bool SessionPresent = false;
  uint8_t ReturnCode = 0;
  // PUBLISH
  std::string Topic;
  std::string Payload;
  int Qos = 0;
  bool Retain = false;
  bool Dup = false;
  // PUBLISH with QoS 1 or 2, PUBACK, PUBREC, PUBREL, PUBCOMP, SUBACK, UNSUBACK
  uint16_t PacketId = 0;
  // SUBACK: one code per filter (0, 1, 2 or 0x80 for failure)
  std::vector<uint8_t> GrantedQos;
};

struct DecoderLimits {
  // A PUBLISH longer than this is read past and dropped (a large retained message on a subscribed
  // topic must not break the connection); any other packet longer than this is a fault.
  size_t MaxPacketBytes = 256 * 1024;
  size_t MaxTopicBytes = 1024;
};

// Fed the bytes in the order they arrive, in pieces of any size; hands out whole packets.
// After an error it stays in error: the connection is to be dropped and a new decoder made.
class PacketDecoder {
 public:
  enum class Result { NeedMore, Packet, Error };

  explicit PacketDecoder(DecoderLimits limits = {});
  void Feed(std::string_view bytes);
  // The next whole packet into packet, or NeedMore, or Error (with the reason in Error()).
  Result Next(IncomingPacket& packet);
  const std::string& Error() const { return error_; }
  // PUBLISH packets dropped for their size.
  size_t SkippedPackets() const { return skipped_; }
  // Bytes held for a packet not yet whole.
  size_t BufferedBytes() const { return buffer_.size() - start_; }

 private:
  Result Fail(std::string reason);
  bool ParseBody(uint8_t header, std::string_view body, IncomingPacket& packet);

  DecoderLimits limits_;
  std::string buffer_;
  size_t start_ = 0;     // first byte not yet handed out
  size_t skipping_ = 0;  // bytes of an oversized PUBLISH still to read past
  size_t skipped_ = 0;
  std::string error_;
};

}  // namespace publish
