// Board answers of any bytes through identification and both decodings. The input reads like the
// line: "<identity answer>Z<measurement answer>Z<altitude>". Neither answer can hold a "Z",
// because the transaction stops at the first one; the altitude is a settings number.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/decimal_text.h"
#include "fuzz_check.h"
#include "measure/humidity.h"
#include "measure/pressure_temperature.h"
#include "sensor/frame_codec.h"
#include "sensor/station_record.h"

namespace {

constexpr char kAnswerEnd = 'Z';

std::string_view TakeAnswer(std::string_view& rest) {
  const size_t end = rest.find(kAnswerEnd);
  const std::string_view answer = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return answer;
}

// Entries up to the declared count (at most ten) come from the answer; the rest stay untouched.
void CheckSensorTable(std::string_view identity, const StationRecord& record) {
  const int32_t count = record.SensorCount;
  FUZZ_CHECK(count == HexToInt(Substring(identity, 16, 2)));
  const int filled = std::clamp(count, 0, kSensorTableSize);
  for (int i = 0; i < kSensorTableSize; ++i) {
    const SensorDescriptor& entry = record.Sensors[static_cast<size_t>(i)];
    if (i >= filled) {
      FUZZ_CHECK(entry.FirstByte == 0 && entry.SecondByte == 0 && entry.DataLength == 0);
      FUZZ_CHECK(entry.DataHex.empty());
      continue;
    }
    const size_t wanted = 2 * static_cast<size_t>(std::max(entry.DataLength, 0));
    FUZZ_CHECK(entry.DataHex.size() <= wanted);
    FUZZ_CHECK(identity.find(entry.DataHex) != std::string_view::npos);
    // Fewer characters than declared only when the answer ran out.
    if (entry.DataHex.size() < wanted) FUZZ_CHECK(identity.ends_with(entry.DataHex));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view identity = TakeAnswer(rest);
  const std::string_view measurement = TakeAnswer(rest);
  const float altitude = static_cast<float>(ParseInteger(rest));

  StationRecord record;
  constexpr float kEarlierReading = 12.5f;
  record.Temperature = record.Pressure = record.Humidity = record.Altitude = kEarlierReading;
  ParseIdentity(identity, record);
  CheckSensorTable(identity, record);
  // Identification leaves the reading alone (the readings lie right behind the table).
  FUZZ_CHECK(record.Temperature == kEarlierReading && record.Pressure == kEarlierReading);
  FUZZ_CHECK(record.Humidity == kEarlierReading && record.Altitude == kEarlierReading);

  record.Altitude = altitude;
  DecodePressureTemperature(measurement, record);
  DecodeHumidity(measurement, record);
  FUZZ_CHECK(!std::isnan(record.Humidity));
  FUZZ_CHECK(record.Humidity >= 0.0f && record.Humidity <= 100.0f);
  // The decodings write the reading only.
  FUZZ_CHECK(record.Altitude == altitude);
  CheckSensorTable(identity, record);
  return 0;
}
