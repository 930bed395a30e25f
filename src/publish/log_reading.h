#pragma once
// A line of Barovane.log read back: "24/2/2002:9/5:22.5:1022.8:45.0" (local time, to the minute).
#include <optional>
#include <string_view>

#include "platform/clock.h"

struct LoggedReading {
  platform::DateTime Local;  // seconds 0: the log keeps the minute only
  float Temperature = 0, Pressure = 0, Humidity = 0;
};

// The reading of one line, its line end (CR LF or LF) already off or not; nullopt for anything
// else (a torn line, a hand edit, garbage), which the caller skips.
std::optional<LoggedReading> ParseLogLine(std::string_view line);
