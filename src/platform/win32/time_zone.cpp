#include "platform/time_zone.h"

#include <windows.h>

#include <map>
#include <mutex>

namespace platform {
namespace {

// FILETIME counts 100 ns from 1/1/1601; Unix seconds count from 1/1/1970.
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kSeconds1601To1970 = 11644473600;  // 134774 days

bool SystemTimeOf(int64_t second1601, SYSTEMTIME* time) {
  if (second1601 < 0) return false;
  ULARGE_INTEGER ticks;
  ticks.QuadPart = static_cast<ULONGLONG>(second1601) * kTicksPerSecond;
  FILETIME file{ticks.LowPart, ticks.HighPart};
  return FileTimeToSystemTime(&file, time) != 0;
}

bool Second1601Of(const SYSTEMTIME& time, int64_t* second1601) {
  FILETIME file{};
  if (!SystemTimeToFileTime(&time, &file)) return false;
  ULARGE_INTEGER ticks;
  ticks.LowPart = file.dwLowDateTime;
  ticks.HighPart = file.dwHighDateTime;
  *second1601 = static_cast<int64_t>(ticks.QuadPart / kTicksPerSecond);
  return true;
}

// The zone's rules for one year (its daylight-saving dates change over the years), asked once
// per year. The report asks from one thread, the upload destinations from theirs.
bool RulesOfYear(WORD year, TIME_ZONE_INFORMATION* rules) {
  static DYNAMIC_TIME_ZONE_INFORMATION zone{};
  static const bool haveZone = GetDynamicTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID;
  static std::mutex lock;
  static std::map<WORD, TIME_ZONE_INFORMATION> known;
  if (!haveZone) return false;
  std::lock_guard<std::mutex> hold(lock);
  auto found = known.find(year);
  if (found == known.end()) {
    TIME_ZONE_INFORMATION info{};
    if (!GetTimeZoneInformationForYear(year, &zone, &info)) return false;
    found = known.emplace(year, info).first;
  }
  *rules = found->second;
  return true;
}

// The system's zone with the rules of that year, daylight saving included; the zone's current
// rules where the year's are not known.
bool LocalOfUtc(const SYSTEMTIME& utc, SYSTEMTIME* local) {
  TIME_ZONE_INFORMATION rules{};
  const bool known = RulesOfYear(utc.wYear, &rules);
  return SystemTimeToTzSpecificLocalTime(known ? &rules : nullptr, &utc, local) != 0;
}

}  // namespace

SystemError SelectTimeZone(const std::string&) {
  return OwnError(
      "option --tz is not available on Windows: the report follows the system's time zone");
}

int64_t UtcOffsetMinutes(int64_t utcMinute) {
  SYSTEMTIME utc{}, local{};
  const int64_t second1601 = (utcMinute + kSeconds1601To1970 / 60) * 60;
  int64_t localSecond1601 = 0;
  if (!SystemTimeOf(second1601, &utc) || !LocalOfUtc(utc, &local) ||
      !Second1601Of(local, &localSecond1601)) {
    return 0;
  }
  return (localSecond1601 - second1601) / 60;
}

std::optional<int64_t> EpochFromLocal(const DateTime& local) {
  SYSTEMTIME wall{};
  wall.wYear = static_cast<WORD>(local.Year);
  wall.wMonth = static_cast<WORD>(local.Month);
  wall.wDay = static_cast<WORD>(local.Day);
  wall.wHour = static_cast<WORD>(local.Hour);
  wall.wMinute = static_cast<WORD>(local.Minute);
  wall.wSecond = static_cast<WORD>(local.Second);
  TIME_ZONE_INFORMATION rules{};
  const bool known = RulesOfYear(wall.wYear, &rules);
  SYSTEMTIME utc{};
  int64_t second1601 = 0;
  if (!TzSpecificLocalTimeToSystemTime(known ? &rules : nullptr, &wall, &utc) ||
      !Second1601Of(utc, &second1601)) {
    return std::nullopt;
  }
  return second1601 - kSeconds1601To1970;
}

DateTime LocalFromEpoch(int64_t seconds) {
  SYSTEMTIME utc{}, local{};
  if (!SystemTimeOf(seconds + kSeconds1601To1970, &utc) || !LocalOfUtc(utc, &local)) return {};
  return DateTime{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
}

}  // namespace platform
