#include "publish/mqtt_packets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using publish::IncomingPacket;
using publish::PacketDecoder;
using publish::PacketType;

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int value : values) out.push_back(static_cast<char>(value));
  return out;
}

TEST(MqttPackets, EncodesConnect) {
  publish::ConnectFields plain;
  plain.ClientId = "c1";
  plain.KeepAliveSeconds = 60;
  EXPECT_EQ(publish::EncodeConnect(plain),
            Bytes({0x10, 14, 0, 4, 'M', 'Q', 'T', 'T', 4, 0x02, 0, 60, 0, 2, 'c', '1'}));

  publish::ConnectFields full = plain;
  full.WillTopic = "w";
  full.WillPayload = "off";
  full.WillQos = 1;
  full.WillRetain = true;
  full.User = "u";
  full.Password = "pw";
  // Clean session, will with QoS 1 and retain, user name, password; then the payload's fields
  // in the order client id, will topic, will message, user name, password.
  EXPECT_EQ(publish::EncodeConnect(full),
            Bytes({0x10, 29, 0,   4, 'M', 'Q', 'T', 'T', 4, 0xEE, 0,   60, 0, 2,   'c', '1',
                   0,    1,  'w', 0, 3,   'o', 'f', 'f', 0, 1,    'u', 0,  2, 'p', 'w'}));

  publish::ConnectFields userOnly = plain;
  userOnly.User = "u";  // no password: its flag stays off
  EXPECT_EQ(publish::EncodeConnect(userOnly),
            Bytes({0x10, 17, 0, 4, 'M', 'Q', 'T', 'T', 4, 0x82, 0, 60, 0, 2, 'c', '1', 0, 1, 'u'}));
}

TEST(MqttPackets, EncodesTheOtherClientPackets) {
  EXPECT_EQ(publish::EncodePublish("a/b", "hi", 0, true, false, 0),
            Bytes({0x31, 7, 0, 3, 'a', '/', 'b', 'h', 'i'}));
  EXPECT_EQ(publish::EncodePublish("a", "", 1, false, true, 0x1234),
            Bytes({0x3A, 5, 0, 1, 'a', 0x12, 0x34}));
  EXPECT_EQ(publish::EncodePuback(7), Bytes({0x40, 2, 0, 7}));
  EXPECT_EQ(publish::EncodeSubscribe(2, {"a", "bc"}, 0),
            Bytes({0x82, 11, 0, 2, 0, 1, 'a', 0, 0, 2, 'b', 'c', 0}));
  EXPECT_EQ(publish::EncodePingreq(), Bytes({0xC0, 0}));
  EXPECT_EQ(publish::EncodeDisconnect(), Bytes({0xE0, 0}));
}

TEST(MqttPackets, RemainingLengthAtEachByteBoundary) {
  struct Case {
    size_t remaining;
    std::string lengthBytes;
  };
  const Case cases[] = {
      {127, Bytes({0x7F})},
      {128, Bytes({0x80, 0x01})},
      {16383, Bytes({0xFF, 0x7F})},
      {16384, Bytes({0x80, 0x80, 0x01})},
      {2097152, Bytes({0x80, 0x80, 0x80, 0x01})},
  };
  for (const Case& c : cases) {
    // Topic "t": 3 bytes of remaining length before the payload.
    const std::string packet =
        publish::EncodePublish("t", std::string(c.remaining - 3, 'x'), 0, false, false, 0);
    EXPECT_EQ(packet.substr(1, c.lengthBytes.size()), c.lengthBytes) << c.remaining;
    EXPECT_EQ(packet.size(), 1 + c.lengthBytes.size() + c.remaining);
    // And the decoder reads the same length back.
    PacketDecoder decoder({.MaxPacketBytes = 3 * 1024 * 1024, .MaxTopicBytes = 16});
    decoder.Feed(packet);
    IncomingPacket decoded;
    ASSERT_EQ(decoder.Next(decoded), PacketDecoder::Result::Packet) << c.remaining;
    EXPECT_EQ(decoded.Payload.size(), c.remaining - 3);
  }
}

TEST(MqttPackets, ChecksWhatMayBePublished) {
  struct Case {
    std::string topic;
    int qos;
    bool accepted;
  };
  const Case cases[] = {
      {"barovane/node/state", 1, true},
      {"caf\xC3\xA9/\xE2\x82\xAC", 0, true},  // UTF-8 text
      {"", 0, false},
      {"a/+/b", 0, false},
      {"a/#", 1, false},
      {std::string("a\0b", 3), 0, false},
      {"\xC0\x80", 0, false},      // overlong NUL
      {"\xED\xA0\x80", 0, false},  // a surrogate
      {"\xE2\x82", 0, false},      // cut short
      {std::string(65536, 'a'), 0, false},
      {"a", 2, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(publish::CheckPublishable(c.topic, 10, c.qos).empty(), c.accepted)
        << c.topic.substr(0, 20) << " QoS " << c.qos;
  }
}

enum class Expect { Packet, NeedMore, Error };

struct DecodeCase {
  const char* legend;
  std::string bytes;
  Expect expected;
  PacketType type = PacketType::Pingresp;
};

TEST(MqttPackets, DecodesOrRefusesEachPacket) {
  const std::string longTopic(1025, 'a');
  const DecodeCase cases[] = {
      {"CONNACK accepted", Bytes({0x20, 2, 0, 0}), Expect::Packet, PacketType::Connack},
      {"CONNACK refused, session present", Bytes({0x20, 2, 1, 4}), Expect::Packet,
       PacketType::Connack},
      {"CONNACK with reserved flag bits", Bytes({0x20, 2, 2, 0}), Expect::Error},
      {"CONNACK one byte too long", Bytes({0x20, 3, 0, 0, 0}), Expect::Error},
      {"CONNACK with header flags", Bytes({0x21, 2, 0, 0}), Expect::Error},
      {"PUBLISH QoS 0", Bytes({0x30, 7, 0, 3, 'a', '/', 'b', 'h', 'i'}), Expect::Packet,
       PacketType::Publish},
      {"PUBLISH QoS 1", Bytes({0x32, 5, 0, 1, 'a', 0, 9}), Expect::Packet, PacketType::Publish},
      {"PUBLISH QoS 3", Bytes({0x36, 5, 0, 1, 'a', 0, 9}), Expect::Error},
      {"PUBLISH DUP at QoS 0", Bytes({0x38, 3, 0, 1, 'a'}), Expect::Error},
      {"PUBLISH topic length beyond the packet", Bytes({0x30, 4, 0, 9, 'a', 'b'}), Expect::Error},
      {"PUBLISH with one length byte", Bytes({0x30, 1, 0}), Expect::Error},
      {"PUBLISH empty topic", Bytes({0x30, 2, 0, 0}), Expect::Error},
      {"PUBLISH wildcard topic", Bytes({0x30, 3, 0, 1, '#'}), Expect::Error},
      {"PUBLISH topic not UTF-8", Bytes({0x30, 4, 0, 2, 0xC0, 0x80}), Expect::Error},
      {"PUBLISH QoS 1 without identifier", Bytes({0x32, 4, 0, 1, 'a', 0}), Expect::Error},
      {"PUBLISH QoS 1 with identifier 0", Bytes({0x32, 5, 0, 1, 'a', 0, 0}), Expect::Error},
      {"PUBLISH topic over the limit", Bytes({0x30, 0x83, 0x08, 0x04, 0x01}) + longTopic,
       Expect::Error},
      {"PUBACK", Bytes({0x40, 2, 0, 7}), Expect::Packet, PacketType::Puback},
      {"PUBACK identifier 0", Bytes({0x40, 2, 0, 0}), Expect::Error},
      {"PUBREL with its fixed flags", Bytes({0x62, 2, 0, 1}), Expect::Packet, PacketType::Pubrel},
      {"PUBREL without them", Bytes({0x60, 2, 0, 1}), Expect::Error},
      {"SUBACK", Bytes({0x90, 4, 0, 1, 0, 0x80}), Expect::Packet, PacketType::Suback},
      {"SUBACK bad return code", Bytes({0x90, 3, 0, 1, 3}), Expect::Error},
      {"SUBACK without return code", Bytes({0x90, 2, 0, 1}), Expect::Error},
      {"PINGRESP", Bytes({0xD0, 0}), Expect::Packet, PacketType::Pingresp},
      {"PINGRESP with a body", Bytes({0xD0, 1, 0}), Expect::Error},
      {"CONNECT from the broker", Bytes({0x10, 0}), Expect::Error},
      {"PINGREQ from the broker", Bytes({0xC0, 0}), Expect::Error},
      {"reserved type 0", Bytes({0x00, 0}), Expect::Error},
      {"reserved type 15", Bytes({0xF0, 0}), Expect::Error},
      {"five-byte remaining length", Bytes({0x30, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}), Expect::Error},
      {"SUBACK over the size limit", Bytes({0x90, 0xFF, 0xFF, 0x7F}), Expect::Error},
      {"truncated: fixed header byte only", Bytes({0x30}), Expect::NeedMore},
      {"truncated: length continues", Bytes({0x30, 0x80}), Expect::NeedMore},
      {"truncated: body", Bytes({0x30, 5, 0, 3, 'a'}), Expect::NeedMore},
      {"PUBLISH over the size limit is read past", Bytes({0x30, 0xFF, 0xFF, 0xFF, 0x7F}),
       Expect::NeedMore},
  };
  for (const DecodeCase& c : cases) {
    PacketDecoder decoder;
    decoder.Feed(c.bytes);
    IncomingPacket packet;
    const PacketDecoder::Result result = decoder.Next(packet);
    switch (c.expected) {
      case Expect::Packet:
        EXPECT_EQ(result, PacketDecoder::Result::Packet) << c.legend << ": " << decoder.Error();
        EXPECT_EQ(packet.Type, c.type) << c.legend;
        EXPECT_EQ(decoder.BufferedBytes(), 0u) << c.legend;
        break;
      case Expect::NeedMore:
        EXPECT_EQ(result, PacketDecoder::Result::NeedMore) << c.legend;
        break;
      case Expect::Error:
        EXPECT_EQ(result, PacketDecoder::Result::Error) << c.legend;
        EXPECT_FALSE(decoder.Error().empty()) << c.legend;
        // An error is final, whatever follows.
        decoder.Feed(Bytes({0xD0, 0}));
        EXPECT_EQ(decoder.Next(packet), PacketDecoder::Result::Error) << c.legend;
        break;
    }
  }
}

TEST(MqttPackets, DecodedFields) {
  PacketDecoder decoder;
  decoder.Feed(
      Bytes({0x20, 2, 1, 4, 0x3B, 7, 0, 1, 'a', 0x12, 0x34, 'h', 'i', 0x90, 4, 0, 5, 1, 0x80}));
  IncomingPacket packet;
  ASSERT_EQ(decoder.Next(packet), PacketDecoder::Result::Packet);
  EXPECT_TRUE(packet.SessionPresent);
  EXPECT_EQ(packet.ReturnCode, 4);
  EXPECT_EQ(publish::ConnackReturnText(packet.ReturnCode), "bad user name or password");
  ASSERT_EQ(decoder.Next(packet), PacketDecoder::Result::Packet);
  EXPECT_EQ(packet.Topic, "a");
  EXPECT_EQ(packet.Payload, "hi");
  EXPECT_EQ(packet.Qos, 1);
  EXPECT_TRUE(packet.Retain);
  EXPECT_TRUE(packet.Dup);
  EXPECT_EQ(packet.PacketId, 0x1234);
  ASSERT_EQ(decoder.Next(packet), PacketDecoder::Result::Packet);
  EXPECT_EQ(packet.PacketId, 5);
  EXPECT_EQ(packet.GrantedQos, (std::vector<uint8_t>{1, 0x80}));
  EXPECT_EQ(decoder.Next(packet), PacketDecoder::Result::NeedMore);
}

TEST(MqttPackets, StreamInAnyPiecesAndReadPastOversizedMessages) {
  PacketDecoder::Result result;
  const std::string big = publish::EncodePublish("big", std::string(3000, 'x'), 0, true, false, 0);
  const std::string stream = Bytes({0x20, 2, 0, 0}) + big +
                             publish::EncodePublish("s", "21.5", 1, false, false, 3) +
                             Bytes({0xD0, 0});
  for (size_t piece : {size_t{1}, size_t{2}, size_t{7}, stream.size()}) {
    PacketDecoder decoder({.MaxPacketBytes = 1000, .MaxTopicBytes = 100});
    std::vector<PacketType> types;
    IncomingPacket packet;
    for (size_t at = 0; at < stream.size(); at += piece) {
      decoder.Feed(std::string_view(stream).substr(at, piece));
      while ((result = decoder.Next(packet)) == PacketDecoder::Result::Packet) {
        types.push_back(packet.Type);
      }
      ASSERT_EQ(result, PacketDecoder::Result::NeedMore) << decoder.Error();
      EXPECT_LE(decoder.BufferedBytes(), 1000u + piece);
    }
    EXPECT_EQ(types, (std::vector<PacketType>{PacketType::Connack, PacketType::Publish,
                                              PacketType::Pingresp}))
        << "pieces of " << piece;
    EXPECT_EQ(decoder.SkippedPackets(), 1u);
    EXPECT_EQ(decoder.BufferedBytes(), 0u);
  }
}

}  // namespace
