#include "platform/time_zone.h"

#include <windows.h>

namespace platform {

std::optional<DateTime> LocalToUtc(const DateTime& local) {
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
  return DateTime{utc.wYear, utc.wMonth, utc.wDay, utc.wHour, utc.wMinute, utc.wSecond};
}

}  // namespace platform
