#pragma once
// Reading the station's log: one line per reading, "day/month/year:hour/minute:t:p:h", local
// wall-clock time without a zone, lines ending in CR LF (or LF).
#include <cstdint>
#include <string_view>

namespace report {

// Times are naive wall-clock minutes counted from 1/1/1970 0:00 as if that clock had no zone and
// no daylight saving, so 24/2/2002 9:05 is the same number for every viewer.
struct LogReading {
  int64_t Minute = 0;
  float Temperature = 0, Pressure = 0, Humidity = 0;
};

// One line without its line end. False when any field is missing, extra, not a number, not
// finite, or the date or time does not exist (31/2, 29/2/2023, hour 24, minute 60).
bool ParseLogLine(std::string_view line, LogReading* reading);

// Days since 1/1/1970 of a date in the proleptic Gregorian calendar, and back.
int64_t DaysFromCivil(int year, int month, int day);
struct CivilDate {
  int Year = 0, Month = 0, Day = 0;
};
CivilDate CivilFromDays(int64_t days);

}  // namespace report
