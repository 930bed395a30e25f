#include "platform/time_zone.h"

#include <windows.h>

namespace platform {
namespace {

// FILETIME counts 100 ns steps from 1601; these are the steps up to 1970.
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksTo1970 = 116444736000000000;

int64_t EpochFromSystemTime(const SYSTEMTIME& utc) {
  FILETIME file{};
  SystemTimeToFileTime(&utc, &file);
  const int64_t ticks =
      (static_cast<int64_t>(file.dwHighDateTime) << 32) | static_cast<int64_t>(file.dwLowDateTime);
  return (ticks - kTicksTo1970) / kTicksPerSecond;
}

}  // namespace

std::optional<int64_t> EpochFromLocal(const DateTime& local) {
  SYSTEMTIME wall{};
  wall.wYear = static_cast<WORD>(local.Year);
  wall.wMonth = static_cast<WORD>(local.Month);
  wall.wDay = static_cast<WORD>(local.Day);
  wall.wHour = static_cast<WORD>(local.Hour);
  wall.wMinute = static_cast<WORD>(local.Minute);
  wall.wSecond = static_cast<WORD>(local.Second);
  SYSTEMTIME utc{};
  // nullptr: the current time zone, with the daylight rules of that date's year.
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &wall, &utc)) return std::nullopt;
  return EpochFromSystemTime(utc);
}

DateTime LocalFromEpoch(int64_t seconds) {
  const int64_t ticks = seconds * kTicksPerSecond + kTicksTo1970;
  FILETIME file{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc{}, wall{};
  FileTimeToSystemTime(&file, &utc);
  SystemTimeToTzSpecificLocalTime(nullptr, &utc, &wall);
  return DateTime{wall.wYear, wall.wMonth, wall.wDay, wall.wHour, wall.wMinute, wall.wSecond};
}

}  // namespace platform
