#include "platform/time_zone.h"

#include <windows.h>

namespace platform {
namespace {

// FILETIME counts 100 ns from 1/1/1601; Unix minutes count from 1/1/1970.
constexpr int64_t kTicksPerMinute = 600000000;
constexpr int64_t kMinutes1601To1970 = 194074560;  // 134774 days

bool SystemTimeOf(int64_t minute1601, SYSTEMTIME* time) {
  if (minute1601 < 0) return false;
  ULARGE_INTEGER ticks;
  ticks.QuadPart = static_cast<ULONGLONG>(minute1601) * kTicksPerMinute;
  FILETIME file{ticks.LowPart, ticks.HighPart};
  return FileTimeToSystemTime(&file, time) != 0;
}

int64_t Minute1601Of(const SYSTEMTIME& time) {
  FILETIME file{};
  if (!SystemTimeToFileTime(&time, &file)) return 0;
  ULARGE_INTEGER ticks;
  ticks.LowPart = file.dwLowDateTime;
  ticks.HighPart = file.dwHighDateTime;
  return static_cast<int64_t>(ticks.QuadPart / kTicksPerMinute);
}

}  // namespace

bool SelectTimeZone(const std::string&, std::string* error) {
  *error = "option --tz is not available on Windows: the report follows the system's time zone";
  return false;
}

// The system's rules for that year, daylight saving included (the dynamic rules of the zone).
int64_t UtcOffsetMinutes(int64_t utcMinute) {
  SYSTEMTIME utc{}, local{};
  int64_t minute1601 = utcMinute + kMinutes1601To1970;
  if (!SystemTimeOf(minute1601, &utc) || !SystemTimeToTzSpecificLocalTimeEx(nullptr, &utc, &local))
    return 0;
  return Minute1601Of(local) - minute1601;
}

}  // namespace platform
