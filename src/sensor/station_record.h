#pragma once
// The board's identity, its sensor table and the latest reading.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

struct SensorDescriptor {
  int32_t FirstByte = 0;
  int32_t SecondByte = 0;
  int32_t DataLength = 0;
  std::string DataHex;
};

inline constexpr int kSensorTableSize = 10;

struct StationRecord {
  // Read by the About box on the main thread at any moment: whole 32-bit values.
  std::atomic<int32_t> Firmware{0};
  std::atomic<int32_t> PartNumber{0};
  std::atomic<int32_t> SensorCount{0};
  std::array<SensorDescriptor, kSensorTableSize> Sensors;
  float Temperature = 0.0f;
  float Pressure = 0.0f;
  float Humidity = 0.0f;
  float Altitude = 0.0f;
};

StationRecord& GetStation();
void ResetStation();  // tests
