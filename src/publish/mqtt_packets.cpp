#include "publish/mqtt_packets.h"

#include <algorithm>

namespace publish {
namespace {

constexpr uint8_t kProtocolLevel = 4;  // 3.1.1
constexpr uint8_t kCleanSession = 0x02;
constexpr uint8_t kWillFlag = 0x04;
constexpr uint8_t kWillRetain = 0x20;
constexpr uint8_t kPasswordFlag = 0x40;
constexpr uint8_t kUserFlag = 0x80;
constexpr int kWillQosShift = 3;
// Once this many handed-out bytes sit in front of the buffer, they are dropped.
constexpr size_t kCompactAfterBytes = 4096;

void AppendUint16(std::string& out, size_t value) {
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
  out.push_back(static_cast<char>(value & 0xFF));
}

void AppendString(std::string& out, std::string_view text) {
  AppendUint16(out, text.size());
  out.append(text);
}

// The fixed header: type and flags, then the remaining length in 7-bit groups, low group first.
std::string FixedHeader(PacketType type, uint8_t flags, size_t remaining) {
  std::string out;
  out.push_back(static_cast<char>((static_cast<uint8_t>(type) << 4) | flags));
  do {
    uint8_t digit = remaining & 0x7F;
    remaining >>= 7;
    if (remaining > 0) digit |= 0x80;
    out.push_back(static_cast<char>(digit));
  } while (remaining > 0);
  return out;
}

std::string Packet(PacketType type, uint8_t flags, std::string_view body) {
  std::string out = FixedHeader(type, flags, body.size());
  out.append(body);
  return out;
}

uint16_t ReadUint16(std::string_view bytes, size_t at) {
  return static_cast<uint16_t>((static_cast<uint8_t>(bytes[at]) << 8) |
                               static_cast<uint8_t>(bytes[at + 1]));
}

// Well-formed UTF-8 without U+0000 and without surrogates, as MQTT strings must be.
bool IsMqttUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t lead = static_cast<uint8_t>(text[i]);
    if (lead == 0) return false;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t extra = 0;
    uint32_t code = 0;
    uint32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
      extra = 1, code = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, code = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, code = lead & 0x07, smallest = 0x10000;
    } else {
      return false;
    }
    if (text.size() - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const uint8_t next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

bool IsServerPacket(PacketType type) {
  switch (type) {
    case PacketType::Connack:
    case PacketType::Publish:
    case PacketType::Puback:
    case PacketType::Pubrec:
    case PacketType::Pubrel:
    case PacketType::Pubcomp:
    case PacketType::Suback:
    case PacketType::Unsuback:
    case PacketType::Pingresp:
      return true;
    default:
      return false;
  }
}

// The remaining length each fixed-size packet must have; -1 where it varies.
long FixedBodyLength(PacketType type) {
  switch (type) {
    case PacketType::Connack:
    case PacketType::Puback:
    case PacketType::Pubrec:
    case PacketType::Pubrel:
    case PacketType::Pubcomp:
    case PacketType::Unsuback:
      return 2;
    case PacketType::Pingresp:
      return 0;
    default:
      return -1;
  }
}

}  // namespace

std::string CheckPublishable(std::string_view topic, size_t payloadBytes, int qos) {
  if (topic.empty()) return "the topic is empty";
  if (topic.size() > kMaxStringBytes) return "the topic is longer than 65535 bytes";
  if (topic.find_first_of("+#") != std::string_view::npos) {
    return "the topic contains a wildcard (+ or #)";
  }
  if (!IsMqttUtf8(topic)) return "the topic is not valid UTF-8 text";
  if (qos != 0 && qos != 1) return "the QoS is not 0 or 1";
  if (payloadBytes > kMaxRemainingLength - 2 - topic.size() - 2) {
    return "the message is larger than MQTT allows";
  }
  return {};
}

std::string EncodeConnect(const ConnectFields& fields) {
  uint8_t flags = kCleanSession;
  if (!fields.WillTopic.empty()) {
    flags |= kWillFlag | static_cast<uint8_t>(fields.WillQos << kWillQosShift);
    if (fields.WillRetain) flags |= kWillRetain;
  }
  const bool withUser = !fields.User.empty();
  const bool withPassword = withUser && !fields.Password.empty();
  if (withUser) flags |= kUserFlag;
  if (withPassword) flags |= kPasswordFlag;

  std::string body;
  AppendString(body, "MQTT");
  body.push_back(static_cast<char>(kProtocolLevel));
  body.push_back(static_cast<char>(flags));
  AppendUint16(body, fields.KeepAliveSeconds);
  AppendString(body, fields.ClientId);
  if (!fields.WillTopic.empty()) {
    AppendString(body, fields.WillTopic);
    AppendString(body, fields.WillPayload);
  }
  if (withUser) AppendString(body, fields.User);
  if (withPassword) AppendString(body, fields.Password);
  return Packet(PacketType::Connect, 0, body);
}

std::string EncodePublish(std::string_view topic, std::string_view payload, int qos, bool retain,
                          bool dup, uint16_t packetId) {
  const uint8_t flags = static_cast<uint8_t>((dup ? 0x08 : 0) | (qos << 1) | (retain ? 1 : 0));
  const size_t remaining = 2 + topic.size() + (qos > 0 ? 2 : 0) + payload.size();
  std::string out = FixedHeader(PacketType::Publish, flags, remaining);
  out.reserve(out.size() + remaining);
  AppendString(out, topic);
  if (qos > 0) AppendUint16(out, packetId);
  out.append(payload);
  return out;
}

std::string EncodePuback(uint16_t packetId) {
  std::string body;
  AppendUint16(body, packetId);
  return Packet(PacketType::Puback, 0, body);
}

std::string EncodeSubscribe(uint16_t packetId, const std::vector<std::string>& filters, int qos) {
  std::string body;
  AppendUint16(body, packetId);
  for (const std::string& filter : filters) {
    AppendString(body, filter);
    body.push_back(static_cast<char>(qos));
  }
  return Packet(PacketType::Subscribe, 0x02, body);  // SUBSCRIBE's flags are fixed at 0010
}

std::string EncodePingreq() {
  return Packet(PacketType::Pingreq, 0, {});
}

std::string EncodeDisconnect() {
  return Packet(PacketType::Disconnect, 0, {});
}

std::string ConnackReturnText(uint8_t code) {
  switch (code) {
    case 0:
      return "accepted";
    case 1:
      return "unacceptable protocol version";
    case 2:
      return "client identifier rejected";
    case 3:
      return "server unavailable";
    case 4:
      return "bad user name or password";
    case 5:
      return "not authorised";
    default:
      return "unknown return code " + std::to_string(code);
  }
}

PacketDecoder::PacketDecoder(DecoderLimits limits) : limits_(limits) {}

void PacketDecoder::Feed(std::string_view bytes) {
  if (!error_.empty()) return;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ >= kCompactAfterBytes) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes);
}

PacketDecoder::Result PacketDecoder::Fail(std::string reason) {
  error_ = std::move(reason);
  buffer_.clear();
  buffer_.shrink_to_fit();
  start_ = 0;
  return Result::Error;
}

PacketDecoder::Result PacketDecoder::Next(IncomingPacket& packet) {
  if (!error_.empty()) return Result::Error;
  for (;;) {
    const size_t available = buffer_.size() - start_;
    if (skipping_ > 0) {
      const size_t passed = std::min(skipping_, available);
      start_ += passed;
      skipping_ -= passed;
      if (skipping_ > 0) return Result::NeedMore;
      continue;
    }
    if (available < 2) return Result::NeedMore;

    const uint8_t header = static_cast<uint8_t>(buffer_[start_]);
    const auto type = static_cast<PacketType>(header >> 4);
    const uint8_t flags = header & 0x0F;
    if (!IsServerPacket(type)) {
      return Fail("unexpected packet type " + std::to_string(header >> 4));
    }
    if (type == PacketType::Publish ? (flags & 0x06) == 0x06
                                    : flags != (type == PacketType::Pubrel ? 0x02 : 0x00)) {
      return Fail("bad flags in the header of packet type " + std::to_string(header >> 4));
    }

    size_t remaining = 0;
    size_t lengthBytes = 0;
    bool lengthComplete = false;
    while (lengthBytes < 4) {
      if (1 + lengthBytes >= available) return Result::NeedMore;
      const uint8_t digit = static_cast<uint8_t>(buffer_[start_ + 1 + lengthBytes]);
      remaining |= static_cast<size_t>(digit & 0x7F) << (7 * lengthBytes);
      ++lengthBytes;
      if ((digit & 0x80) == 0) {
        lengthComplete = true;
        break;
      }
    }
    if (!lengthComplete) return Fail("remaining length longer than four bytes");

    const long fixedLength = FixedBodyLength(type);
    if (fixedLength >= 0 && remaining != static_cast<size_t>(fixedLength)) {
      return Fail("packet type " + std::to_string(header >> 4) + " with a remaining length of " +
                  std::to_string(remaining));
    }
    if (remaining > limits_.MaxPacketBytes) {
      if (type != PacketType::Publish) {
        return Fail("packet of " + std::to_string(remaining) + " bytes is over the limit");
      }
      start_ += 1 + lengthBytes;
      skipping_ = remaining;
      ++skipped_;
      continue;
    }
    if (available < 1 + lengthBytes + remaining) return Result::NeedMore;

    const std::string_view body(buffer_.data() + start_ + 1 + lengthBytes, remaining);
    start_ += 1 + lengthBytes + remaining;
    packet = IncomingPacket{};
    packet.Type = type;
    if (!ParseBody(header, body, packet)) return Result::Error;
    return Result::Packet;
  }
}

bool PacketDecoder::ParseBody(uint8_t header, std::string_view body, IncomingPacket& packet) {
  switch (packet.Type) {
    case PacketType::Connack:
      if ((static_cast<uint8_t>(body[0]) & 0xFE) != 0) {
        Fail("bad acknowledge flags in CONNACK");
        return false;
      }
      packet.SessionPresent = (body[0] & 0x01) != 0;
      packet.ReturnCode = static_cast<uint8_t>(body[1]);
      return true;
    case PacketType::Pingresp:
      return true;
    case PacketType::Suback:
      if (body.size() < 3) {
        Fail("SUBACK without a return code");
        return false;
      }
      for (size_t i = 2; i < body.size(); ++i) {
        const uint8_t code = static_cast<uint8_t>(body[i]);
        if (code > 2 && code != 0x80) {
          Fail("bad return code in SUBACK");
          return false;
        }
        packet.GrantedQos.push_back(code);
      }
      break;
    case PacketType::Publish: {
      packet.Dup = (header & 0x08) != 0;
      packet.Qos = (header >> 1) & 0x03;
      packet.Retain = (header & 0x01) != 0;
      if (packet.Dup && packet.Qos == 0) {
        Fail("DUP set on a QoS 0 PUBLISH");
        return false;
      }
      if (body.size() < 2) {
        Fail("PUBLISH without a topic");
        return false;
      }
      const size_t topicBytes = ReadUint16(body, 0);
      if (2 + topicBytes > body.size()) {
        Fail("topic length beyond the end of the PUBLISH");
        return false;
      }
      if (topicBytes == 0) {
        Fail("PUBLISH with an empty topic");
        return false;
      }
      if (topicBytes > limits_.MaxTopicBytes) {
        Fail("topic of " + std::to_string(topicBytes) + " bytes is over the limit");
        return false;
      }
      const std::string_view topic = body.substr(2, topicBytes);
      if (!IsMqttUtf8(topic) || topic.find_first_of("+#") != std::string_view::npos) {
        Fail("PUBLISH with a malformed topic");
        return false;
      }
      size_t at = 2 + topicBytes;
      if (packet.Qos > 0) {
        if (at + 2 > body.size()) {
          Fail("PUBLISH without its packet identifier");
          return false;
        }
        packet.PacketId = ReadUint16(body, at);
        if (packet.PacketId == 0) {
          Fail("PUBLISH with packet identifier 0");
          return false;
        }
        at += 2;
      }
      packet.Topic.assign(topic);
      packet.Payload.assign(body.substr(at));
      return true;
    }
    default:  // PUBACK, PUBREC, PUBREL, PUBCOMP, UNSUBACK: the packet identifier only
      break;
  }
  packet.PacketId = ReadUint16(body, 0);
  if (packet.PacketId == 0) {
    Fail("packet identifier 0");
    return false;
  }
  return true;
}

}  // namespace publish
