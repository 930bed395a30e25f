#include "platform/time_zone.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

namespace platform {
namespace {

constexpr char kZoneFolder[] = "/usr/share/zoneinfo/";

// The C library takes any TZ value and falls back to UTC for names it cannot find, silently:
// check that the database holds the name first.
bool ZoneExists(const std::string& name) {
  if (name.empty() || name[0] == '/' || name.find("..") != std::string::npos) return false;
  const char* folder = std::getenv("TZDIR");
  std::string path = (folder && *folder ? std::string(folder) + "/" : kZoneFolder) + name;
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

SystemError SelectTimeZone(const std::string& name) {
  if (!ZoneExists(name))
    return OwnError("unknown time zone '" + name + "' (a name such as Europe/Berlin)");
  if (::setenv("TZ", name.c_str(), 1) != 0) return LastSystemError();
  ::tzset();
  return {};
}

int64_t UtcOffsetMinutes(int64_t utcMinute) {
  time_t seconds = static_cast<time_t>(utcMinute * 60);
  struct tm local {};
  if (::localtime_r(&seconds, &local) == nullptr) return 0;
  return local.tm_gmtoff / 60;
}

std::optional<int64_t> EpochFromLocal(const DateTime& local) {
  struct tm wall {};
  wall.tm_year = local.Year - 1900;
  wall.tm_mon = local.Month - 1;
  wall.tm_mday = local.Day;
  wall.tm_hour = local.Hour;
  wall.tm_min = local.Minute;
  wall.tm_sec = local.Second;
  wall.tm_isdst = -1;  // let the rules say whether summer time applies
  const time_t moment = ::mktime(&wall);
  if (moment == static_cast<time_t>(-1)) return std::nullopt;
  return static_cast<int64_t>(moment);
}

DateTime LocalFromEpoch(int64_t seconds) {
  const time_t moment = static_cast<time_t>(seconds);
  struct tm wall {};
  ::localtime_r(&moment, &wall);
  return DateTime{wall.tm_year + 1900, wall.tm_mon + 1, wall.tm_mday,
                  wall.tm_hour,        wall.tm_min,     wall.tm_sec};
}

}  // namespace platform
