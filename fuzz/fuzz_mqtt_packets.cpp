// The MQTT packet reader on any bytes a broker might send. The first byte picks the size of the
// pieces the rest arrives in and the decoder's limits. Properties: no crash or undefined
// behaviour; the same packets and the same end whatever the pieces; the held bytes stay within
// the packet limit; every PUBLISH handed out is one the encoder can write back identically.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "publish/mqtt_packets.h"

namespace {

using publish::IncomingPacket;
using publish::PacketDecoder;

struct Outcome {
  std::vector<IncomingPacket> Packets;
  PacketDecoder::Result End = PacketDecoder::Result::NeedMore;
  std::string Error;
  size_t Skipped = 0;
};

bool SamePacket(const IncomingPacket& a, const IncomingPacket& b) {
  return a.Type == b.Type && a.SessionPresent == b.SessionPresent && a.ReturnCode == b.ReturnCode &&
         a.Topic == b.Topic && a.Payload == b.Payload && a.Qos == b.Qos && a.Retain == b.Retain &&
         a.Dup == b.Dup && a.PacketId == b.PacketId && a.GrantedQos == b.GrantedQos;
}

Outcome Decode(std::string_view bytes, size_t piece, publish::DecoderLimits limits) {
  PacketDecoder decoder(limits);
  Outcome outcome;
  IncomingPacket packet;
  for (size_t at = 0; at < bytes.size() && outcome.End != PacketDecoder::Result::Error;
       at += piece) {
    decoder.Feed(bytes.substr(at, piece));
    while ((outcome.End = decoder.Next(packet)) == PacketDecoder::Result::Packet) {
      outcome.Packets.push_back(packet);
    }
    // A packet not yet whole, its fixed header and at most one piece beyond.
    FUZZ_CHECK(decoder.BufferedBytes() <= limits.MaxPacketBytes + 5 + piece);
  }
  outcome.Error = decoder.Error();
  outcome.Skipped = decoder.SkippedPackets();
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t piece = 1 + data[0] % 16;
  const publish::DecoderLimits limits{64 + static_cast<size_t>(data[0] / 16) * 64, 32};
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  const Outcome whole = Decode(bytes, bytes.size() + 1, limits);
  const Outcome pieces = Decode(bytes, piece, limits);
  FUZZ_CHECK(whole.Packets.size() == pieces.Packets.size());
  for (size_t i = 0; i < whole.Packets.size(); ++i) {
    FUZZ_CHECK(SamePacket(whole.Packets[i], pieces.Packets[i]));
  }
  FUZZ_CHECK(whole.End == pieces.End);
  FUZZ_CHECK(whole.Error == pieces.Error);
  FUZZ_CHECK(whole.Skipped == pieces.Skipped);
  FUZZ_CHECK((whole.End == PacketDecoder::Result::Error) == !whole.Error.empty());

  for (const IncomingPacket& packet : whole.Packets) {
    if (packet.Type != publish::PacketType::Publish) continue;
    FUZZ_CHECK(packet.Topic.size() <= limits.MaxTopicBytes);
    if (packet.Qos < 2) {
      FUZZ_CHECK(
          publish::CheckPublishable(packet.Topic, packet.Payload.size(), packet.Qos).empty());
    }
    const std::string again = publish::EncodePublish(packet.Topic, packet.Payload, packet.Qos,
                                                     packet.Retain, packet.Dup, packet.PacketId);
    PacketDecoder decoder({limits.MaxPacketBytes + 5, limits.MaxTopicBytes});
    decoder.Feed(again);
    IncomingPacket decoded;
    FUZZ_CHECK(decoder.Next(decoded) == PacketDecoder::Result::Packet);
    FUZZ_CHECK(SamePacket(decoded, packet));
  }
  return 0;
}
