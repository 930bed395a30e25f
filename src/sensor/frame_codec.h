#pragma once
// The ASCII-hex frames spoken with the board.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sensor/station_record.h"

int32_t HexToInt(std::string_view text);
std::vector<uint8_t> HexToBytes(std::string_view text, int count);
uint8_t FrameChecksum(std::string_view frame, int length);
std::string BuildFrame(std::string_view command);
// Fills Firmware, PartNumber, SensorCount and at most ten sensor entries.
void ParseIdentity(std::string_view answer, StationRecord& record);
// The n characters from 1-based position start (empty past the end).
std::string_view Substring(std::string_view text, int start, int count);
