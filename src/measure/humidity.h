#pragma once
#include <string_view>

#include "sensor/station_record.h"

// Reads Temperature, writes Humidity from the answer's N and entry 1's constants.
void DecodeHumidity(std::string_view answer, StationRecord& record);
