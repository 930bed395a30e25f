#include "platform/time_zone.h"

#include <ctime>

namespace platform {

std::optional<DateTime> LocalToUtc(const DateTime& local) {
  std::tm tm{};
  tm.tm_year = local.Year - 1900;
  tm.tm_mon = local.Month - 1;
  tm.tm_mday = local.Day;
  tm.tm_hour = local.Hour;
  tm.tm_min = local.Minute;
  tm.tm_sec = local.Second;
  tm.tm_isdst = -1;  // let the rules say whether summer time applies
  const time_t moment = mktime(&tm);
  if (moment == static_cast<time_t>(-1)) return std::nullopt;
  std::tm utc{};
  if (gmtime_r(&moment, &utc) == nullptr) return std::nullopt;
  return DateTime{utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour,        utc.tm_min,     utc.tm_sec};
}

}  // namespace platform
