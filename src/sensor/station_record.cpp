#include "sensor/station_record.h"

namespace {
StationRecord station;
}

StationRecord& GetStation() {
  return station;
}

void ResetStation() {
  station.Firmware = 0;
  station.PartNumber = 0;
  station.SensorCount = 0;
  station.Sensors = {};
  station.Temperature = station.Pressure = station.Humidity = station.Altitude = 0.0f;
}
