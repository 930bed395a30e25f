#include "answers.h"

#include <cstdio>
#include <string_view>

namespace {

constexpr int kFirmware = 0x0C;
constexpr int kPartNumber = 0x05;
constexpr int kGarbageLength = 24;

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits,
                static_cast<unsigned>(value & ((1ull << (4 * digits)) - 1)));
  return text;
}

// First byte, second byte, data length in bytes, then the data's hex digits.
std::string SensorEntry(int first, int second, std::string_view data) {
  return Hex(first, 2) + Hex(second, 2) + Hex(static_cast<unsigned>(data.size() / 2), 2) +
         std::string(data);
}

}  // namespace

std::string IdentityAnswer() {
  // "I00", firmware, part number, eight ignored characters, sensor count, the entries.
  return "I00" + Hex(kFirmware, 2) + Hex(kPartNumber, 2) + "00000000" + Hex(2, 2) +
         SensorEntry(0x01, 0x00, kPressureSensorData) +
         SensorEntry(0x02, 0x00, kHumiditySensorData) + "Z";
}

std::string MeasurementAnswer(const Counts& counts, int sequence) {
  // Characters 6-9 D1, 10-13 D2, 16-19 N; the rest is filler the reader skips.
  return "M" + Hex(sequence, 4) + Hex(counts.D1, 4) + Hex(counts.D2, 4) + "00" + Hex(counts.N, 4) +
         "Z";
}

std::string GarbageAnswer(std::mt19937& random) {
  std::uniform_int_distribution<int> byte(1, 255);
  std::string text;
  while (text.size() < kGarbageLength) {
    int b = byte(random);
    if (b != 'Z') text.push_back(static_cast<char>(b));
  }
  return text;
}
