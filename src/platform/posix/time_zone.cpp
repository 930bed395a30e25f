#include "platform/time_zone.h"

#include <ctime>

namespace platform {

std::optional<int64_t> EpochFromLocal(const DateTime& local) {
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
  return static_cast<int64_t>(moment);
}

DateTime LocalFromEpoch(int64_t seconds) {
  const time_t moment = static_cast<time_t>(seconds);
  std::tm tm{};
  localtime_r(&moment, &tm);
  return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace platform
