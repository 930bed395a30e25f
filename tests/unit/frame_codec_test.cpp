#include "sensor/frame_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FrameCodec, HexToInt) {
  struct Case {
    const char* text;
    int32_t expected;
  };
  const Case cases[] = {
      {"AF", 175},
      {"0A", 10},
      {"FF", 255},
      {"00", 0},
      {"5", 85},                             // one character stands in both digits
      {"", -816},                            // both digits count as code 0
      {"ABC", 0},                            // more than two characters
      {"af", 16 * ('a' - 55) + ('f' - 55)},  // lower case is no hex digit, yet not refused
  };
  for (const Case& c : cases) EXPECT_EQ(HexToInt(c.text), c.expected) << '"' << c.text << '"';
  // Bytes of the upper half count as unsigned codes.
  EXPECT_EQ(HexToInt("\xFF"), 16 * 200 + 200);
}

TEST(FrameCodec, HexToBytesReadsOnlyTheFirstCountCharacters) {
  EXPECT_EQ(HexToBytes("0A1B", 4), (std::vector<uint8_t>{0x0A, 0x1B}));
  EXPECT_EQ(HexToBytes("0A1B", 3), (std::vector<uint8_t>{0x0A, 0x11}));  // last byte from "1"
  EXPECT_EQ(HexToBytes("0A", 4), (std::vector<uint8_t>{0x0A, 0xD0}));    // -816, low 8 bits
  EXPECT_TRUE(HexToBytes("0A1B", 0).empty());
  EXPECT_TRUE(HexToBytes("0A1B", -3).empty());
}

TEST(FrameCodec, ChecksumAndFrames) {
  EXPECT_EQ(FrameChecksum("G00", 3), 0x47);
  EXPECT_EQ(FrameChecksum("G01", 3), 0x46);
  EXPECT_EQ(FrameChecksum("G0102", 5), 0x44);
  EXPECT_EQ(FrameChecksum("GC8", 3), 0x47 ^ 0xC8);  // upper-half bytes XOR as unsigned
  EXPECT_EQ(FrameChecksum("G", 1), 0x47);
  EXPECT_EQ(BuildFrame("00"), "G0047Z");
  EXPECT_EQ(BuildFrame("01"), "G0146Z");
  EXPECT_EQ(BuildFrame("0102"), "G010244Z");
  EXPECT_EQ(BuildFrame("47"), "G4700Z");  // a checksum below 0x10 keeps its leading "0"
}

TEST(FrameCodec, SubstringIsOneBasedAndNeverReadsOutside) {
  EXPECT_EQ(Substring("ABCDE", 2, 3), "BCD");
  EXPECT_EQ(Substring("ABCDE", 4, 9), "DE");
  EXPECT_EQ(Substring("ABCDE", 6, 2), "");
  EXPECT_EQ(Substring("ABCDE", 1, 0), "");
  EXPECT_EQ(Substring("ABCDE", 0, 2), "");
  EXPECT_EQ(Substring("ABCDE", -5, 2), "");
}

// Positions 1-3 and 8-15 are not interpreted, so they hold letters that would show if read.
std::string Identity(const std::string& firmware, const std::string& part, const std::string& count,
                     const std::string& entries) {
  return "xyz" + firmware + part + "qqqqqqqq" + count + entries;
}

TEST(FrameCodec, ParseIdentityReadsTheDeclaredEntries) {
  StationRecord record;
  record.Temperature = 21.5f;
  ParseIdentity(Identity("0A", "02", "01", "AABB0212AB") + "FFFF", record);
  EXPECT_EQ(record.Firmware, 10);
  EXPECT_EQ(record.PartNumber, 2);
  EXPECT_EQ(record.SensorCount, 1);
  EXPECT_EQ(record.Sensors[0].FirstByte, 170);
  EXPECT_EQ(record.Sensors[0].SecondByte, 187);
  EXPECT_EQ(record.Sensors[0].DataLength, 2);
  EXPECT_EQ(record.Sensors[0].DataHex, "12AB");
  EXPECT_EQ(record.Sensors[1].DataLength, 0);
  EXPECT_EQ(record.Temperature, 21.5f);

  // One sensor after two: the second entry keeps what the earlier identification wrote.
  ParseIdentity(Identity("01", "01", "02", "0102010A0304021122"), record);
  ParseIdentity(Identity("01", "01", "01", "0506010B"), record);
  EXPECT_EQ(record.SensorCount, 1);
  EXPECT_EQ(record.Sensors[0].DataHex, "0B");
  EXPECT_EQ(record.Sensors[1].DataHex, "1122");
}

TEST(FrameCodec, ParseIdentityOfShortAnswers) {
  StationRecord record;
  ParseIdentity("xyz0A02qqq", record);  // ten characters: the count is missing
  EXPECT_EQ(record.SensorCount, -816);
  EXPECT_EQ(record.Sensors[0].DataLength, 0);
  EXPECT_EQ(record.Sensors[0].DataHex, "");

  // Declares two sensors, but the answer ends inside the first entry's data.
  ParseIdentity(Identity("0A", "02", "02", "AABB041234"), record);
  EXPECT_EQ(record.Sensors[0].DataLength, 4);
  EXPECT_EQ(record.Sensors[0].DataHex, "1234");
  EXPECT_EQ(record.Sensors[1].FirstByte, -816);
  EXPECT_EQ(record.Sensors[1].DataLength, -816);
  EXPECT_EQ(record.Sensors[1].DataHex, "");

  // A damaged length below 0 does not step back into earlier characters.
  ParseIdentity(Identity("0A", "02", "02", "AABB!!0102030405"), record);
  EXPECT_EQ(record.Sensors[0].DataLength, 16 * -15 - 15);
  EXPECT_EQ(record.Sensors[0].DataHex, "");
  EXPECT_EQ(record.Sensors[1].FirstByte, 1);
  EXPECT_EQ(record.Sensors[1].DataLength, 3);
  EXPECT_EQ(record.Sensors[1].DataHex, "0405");
}

TEST(FrameCodec, ParseIdentityNeverWritesPastTheTenthEntry) {
  StationRecord record;
  record.Pressure = 1013.0f;
  record.Altitude = 250.0f;
  std::string entries;
  for (int i = 0; i < 12; ++i) {
    entries += '0';
    entries += "0123456789AB"[i];  // FirstByte i
    entries += "0001EE";           // SecondByte 0, one data byte EE
  }
  ParseIdentity(Identity("01", "02", "0C", entries), record);
  EXPECT_EQ(record.SensorCount, 12);  // what the board declared
  EXPECT_EQ(record.Sensors[9].FirstByte, 9);
  EXPECT_EQ(record.Sensors[9].DataHex, "EE");
  EXPECT_EQ(record.Pressure, 1013.0f);
  EXPECT_EQ(record.Altitude, 250.0f);
}

}  // namespace
