#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "measure/humidity.h"
#include "measure/pressure_temperature.h"
#include "sensor/station_record.h"

namespace {

// Invented board: calibration words 90F9 2E24 8AE3 B0A2 behind an unused first pair.
constexpr char kPressureCalibration[] = "0590F92E248AE3B0A2";
// n = 9, Rr = 100000, Rp = 10000000 behind an unused first pair.
constexpr char kHumidityConstants[] = "07090186A0989680";

// Characters 1-5 and 14-15 are not read; D1 and D2 at 6-13, N at 16-19.
std::string Answer(const std::string& d1d2, const std::string& n = "012C") {
  return "A0101" + d1d2 + "00" + n;
}

// Nine digits tell neighbouring floats apart in a failure message.
std::string Bits(float value) {
  char text[32];
  std::snprintf(text, sizeof text, ": got %.9g", value);
  return text;
}

struct PressureCase {
  const char* legend;
  std::string calibration;
  std::string answer;
  float altitude;
  float temperature;
  float pressure;  // NaN: not checked
};

// Reference values are published to eight significant digits, which near 1000 hPa fits two
// neighbouring floats; the pressure literals carry the ninth digit that names the one float.
class PressureTemperature : public testing::TestWithParam<PressureCase> {};

TEST_P(PressureTemperature, GivesTheReferenceValuesToTheLastBit) {
  const PressureCase& c = GetParam();
  StationRecord record;
  record.Sensors[0].DataHex = c.calibration;
  record.Altitude = c.altitude;
  DecodePressureTemperature(c.answer, record);
  EXPECT_EQ(record.Temperature, c.temperature) << c.legend << Bits(record.Temperature);
  if (!std::isnan(c.pressure)) {
    EXPECT_EQ(record.Pressure, c.pressure) << c.legend << Bits(record.Pressure);
  }
}

constexpr float kUnchecked = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, PressureTemperature,
    testing::Values(
        PressureCase{"D2 above UT1", kPressureCalibration, Answer("4D1C75EA"), 150.0f, 22.502735f,
                     1022.86743f},
        PressureCase{"D2 below UT1", kPressureCalibration, Answer("4D1C6A16"), 150.0f, -4.9936519f,
                     971.04462f},
        PressureCase{"D2 equal to UT1 gives 20 exactly", kPressureCalibration, Answer("4D1C74C0"),
                     150.0f, 20.0f, kUnchecked},
        // One count below UT1 already takes the corrected branch (19.991600 without it).
        PressureCase{"D2 one below UT1", kPressureCalibration, Answer("4D1C74BF"), 150.0f,
                     19.991211f, kUnchecked},
        PressureCase{"altitude 0 leaves P", kPressureCalibration, Answer("4D1C75EA"), 0.0f,
                     22.502735f, 1004.84924f},
        PressureCase{"negative altitude", kPressureCalibration, Answer("4D1C75EA"), -20.0f,
                     22.502735f, 1002.47095f},
        PressureCase{"unread characters have no influence", "FF90F92E248AE3B0A2FFFF",
                     "ZZZZZ4D1C75EAFFFFFF", 150.0f, 22.502735f, 1022.86743f}));

TEST(PressureTemperatureDegenerate, EmptyCalibrationAndShortAnswerStillStoreValues) {
  // Every pair reads as HexToInt of an empty or one-character text; nothing may trap.
  for (const char* answer : {"A", "A0101", "A01014", "A0101gg!!"}) {
    StationRecord record;
    record.Temperature = record.Pressure = -1.0f;
    DecodePressureTemperature(answer, record);
    EXPECT_NE(record.Temperature, -1.0f) << answer;
    EXPECT_NE(record.Pressure, -1.0f) << answer;
  }
}

struct HumidityCase {
  const char* legend;
  std::string constants;
  std::string count;  // characters 16-19 of the answer
  float temperature;
  float humidity;
};

class Humidity : public testing::TestWithParam<HumidityCase> {};

TEST_P(Humidity, GivesTheReferenceValuesToTheLastBit) {
  const HumidityCase& c = GetParam();
  StationRecord record;
  record.Sensors[1].DataHex = c.constants;
  record.Temperature = c.temperature;
  DecodeHumidity(Answer("4D1C75EA", c.count), record);
  EXPECT_EQ(record.Humidity, c.humidity) << c.legend << Bits(record.Humidity);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Humidity,
    testing::Values(
        HumidityCase{"worked example", kHumidityConstants, "012C", 22.502735f, 45.099335f},
        HumidityCase{"N 100 at 20", kHumidityConstants, "0064", 20.0f, 63.143833f},
        HumidityCase{"N 300 at 20", kHumidityConstants, "012C", 20.0f, 47.05402f},
        HumidityCase{"N 480 at 20", kHumidityConstants, "01E0", 20.0f, 29.98728f},
        HumidityCase{"N 506 is still computed", kHumidityConstants, "01FA", 20.0f, 15.670614f},
        HumidityCase{"N 507 saturates", kHumidityConstants, "01FB", 20.0f, 0.0f},
        HumidityCase{"N 0 gives 100 whatever the rest", "", "0000", 20.0f, 100.0f},
        HumidityCase{"Rp 0 gives 100", "07090186A0000000", "012C", 20.0f, 100.0f},
        HumidityCase{"polynomial above 100 is clamped", kHumidityConstants, "0001", 22.502735f,
                     100.0f},
        HumidityCase{"negative denominator", "07090186A04C4B40", "01F7", 20.0f, 0.0f},
        HumidityCase{"zero denominator", "07090186A00186A0", "0100", 20.0f, 0.0f},
        HumidityCase{"Rr 0", "0709000000989680", "012C", 20.0f, 0.0f},
        HumidityCase{"unread characters have no influence", "FF090186A0989680FFFF", "012C", 20.0f,
                     47.05402f}));

TEST(HumidityDegenerate, DamagedInputsStayWithinRange) {
  for (const char* constants : {"", "07", "0709", "ZZZZZZZZZZZZZZZZ", "07FF0186A0989680"}) {
    for (const char* answer : {"A", "A0101", "A01014D1C75EA00", "A01014D1C75EA00FFFF"}) {
      StationRecord record;
      record.Sensors[1].DataHex = constants;
      record.Temperature = 20.0f;
      DecodeHumidity(answer, record);
      EXPECT_GE(record.Humidity, 0.0f) << constants << " " << answer;
      EXPECT_LE(record.Humidity, 100.0f) << constants << " " << answer;
    }
  }
}

TEST(Decoding, HumidityUsesTheTemperatureJustStored) {
  StationRecord record;
  record.Sensors[0].DataHex = kPressureCalibration;
  record.Sensors[1].DataHex = kHumidityConstants;
  record.Altitude = 150.0f;
  record.Temperature = 20.0f;  // an earlier cycle's value, which would give 47.05402
  const std::string answer = Answer("4D1C75EA");
  DecodePressureTemperature(answer, record);
  DecodeHumidity(answer, record);
  EXPECT_EQ(record.Temperature, 22.502735f);
  EXPECT_EQ(record.Pressure, 1022.86743f);
  EXPECT_EQ(record.Humidity, 45.099335f);
}

}  // namespace
