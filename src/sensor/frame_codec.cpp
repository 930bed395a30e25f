#include "sensor/frame_codec.h"

#include <algorithm>

namespace {

constexpr char kFrameStart = 'G';
constexpr char kFrameEnd = 'Z';
constexpr uint8_t kChecksumSeed = 0x47;  // the code of the frame's "G"
constexpr int kFirstEntryPosition = 18;

// Upper-case letters lie above "<" (code 60), digits below it. Anything else is not refused: it
// simply enters the sum with whatever this gives.
int32_t DigitValue(int code) {
  return code > 60 ? code - 55 : code - 48;
}

int32_t CodeAt(std::string_view text, size_t index) {
  return index < text.size() ? static_cast<unsigned char>(text[index]) : 0;
}

}  // namespace

std::string_view Substring(std::string_view text, int start, int count) {
  // Positions before the first character do not occur in this program; they give the empty text
  // rather than reading in front of the answer.
  if (count <= 0 || start < 1 || static_cast<size_t>(start) > text.size()) return {};
  return text.substr(static_cast<size_t>(start) - 1, static_cast<size_t>(count));
}

int32_t HexToInt(std::string_view text) {
  if (text.size() > 2) return 0;
  // A single character stands in both digits; the empty text counts code 0 twice (-816).
  const size_t last = text.empty() ? 0 : text.size() - 1;
  return 16 * DigitValue(CodeAt(text, 0)) + DigitValue(CodeAt(text, last));
}

std::vector<uint8_t> HexToBytes(std::string_view text, int count) {
  // Only the first count characters spell bytes: an odd count makes the last byte of one digit.
  const std::string_view spelled = Substring(text, 1, count);
  std::vector<uint8_t> bytes;
  for (int k = 0; 2 * k + 1 <= count; ++k) {
    const std::string_view pair = Substring(spelled, 2 * k + 1, 2);
    bytes.push_back(static_cast<uint8_t>(HexToInt(pair) & 0xFF));
  }
  return bytes;
}

uint8_t FrameChecksum(std::string_view frame, int length) {
  if (length < 1) return kChecksumSeed;
  const std::vector<uint8_t> bytes = HexToBytes(Substring(frame, 2, length - 1), length - 1);
  const size_t used = std::min(bytes.size(), static_cast<size_t>((length - 1) / 2));
  uint8_t checksum = kChecksumSeed;
  for (size_t i = 0; i < used; ++i) checksum ^= bytes[i];
  return checksum;
}

std::string BuildFrame(std::string_view command) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string frame(1, kFrameStart);
  frame += command;
  const uint8_t checksum = FrameChecksum(frame, static_cast<int>(frame.size()));
  frame += kHexDigits[checksum >> 4];
  frame += kHexDigits[checksum & 0x0F];
  frame += kFrameEnd;
  return frame;
}

// SensorCount keeps the number the board declared, whatever it is, because the About box shows
// what the board said; only the ten entries of the table are read, the rest of the answer is
// ignored. A negative DataLength (missing or damaged characters) moves on by nothing, so the
// position only ever advances and every read stays inside the answer.
void ParseIdentity(std::string_view answer, StationRecord& record) {
  record.Firmware = HexToInt(Substring(answer, 4, 2));
  record.PartNumber = HexToInt(Substring(answer, 6, 2));
  const int32_t sensorCount = HexToInt(Substring(answer, 16, 2));
  record.SensorCount = sensorCount;
  const int entries = std::clamp(sensorCount, 0, kSensorTableSize);
  int position = kFirstEntryPosition;
  for (int i = 0; i < entries; ++i) {
    SensorDescriptor& entry = record.Sensors[static_cast<size_t>(i)];
    entry.FirstByte = HexToInt(Substring(answer, position, 2));
    entry.SecondByte = HexToInt(Substring(answer, position + 2, 2));
    entry.DataLength = HexToInt(Substring(answer, position + 4, 2));
    position += 6;
    const int dataCharacters = 2 * std::max(entry.DataLength, 0);
    entry.DataHex = std::string(Substring(answer, position, dataCharacters));
    position += dataCharacters;
  }
}
