#pragma once
#include <string_view>

#include "sensor/station_record.h"

// Writes Temperature and Pressure from the answer's D1, D2 and entry 0's calibration.
void DecodePressureTemperature(std::string_view answer, StationRecord& record);
