#include "platform/time_zone.h"

#include <windows.h>

#include <map>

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

// The zone's rules for one year (its daylight-saving dates change over the years), asked once
// per year. The report is single-threaded.
const TIME_ZONE_INFORMATION* RulesOfYear(WORD year) {
  static std::map<WORD, TIME_ZONE_INFORMATION> rules;
  static DYNAMIC_TIME_ZONE_INFORMATION zone{};
  static bool haveZone = GetDynamicTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID;
  if (!haveZone) return nullptr;
  auto found = rules.find(year);
  if (found == rules.end()) {
    TIME_ZONE_INFORMATION info{};
    if (!GetTimeZoneInformationForYear(year, &zone, &info)) return nullptr;
    found = rules.emplace(year, info).first;
  }
  return &found->second;
}

}  // namespace

bool SelectTimeZone(const std::string&, std::string* error) {
  *error = "option --tz is not available on Windows: the report follows the system's time zone";
  return false;
}

// The system's zone with the rules of that year, daylight saving included; the zone's current
// rules where the year's are not known.
int64_t UtcOffsetMinutes(int64_t utcMinute) {
  SYSTEMTIME utc{}, local{};
  int64_t minute1601 = utcMinute + kMinutes1601To1970;
  if (!SystemTimeOf(minute1601, &utc)) return 0;
  const TIME_ZONE_INFORMATION* rules = RulesOfYear(utc.wYear);
  TIME_ZONE_INFORMATION copy{};
  if (rules) copy = *rules;
  if (!SystemTimeToTzSpecificLocalTime(rules ? &copy : nullptr, &utc, &local)) return 0;
  return Minute1601Of(local) - minute1601;
}

}  // namespace platform
