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

bool SelectTimeZone(const std::string& name, std::string* error) {
  if (!ZoneExists(name)) {
    *error = "unknown time zone '" + name + "' (a name such as Europe/Berlin)";
    return false;
  }
  ::setenv("TZ", name.c_str(), 1);
  ::tzset();
  return true;
}

int64_t UtcOffsetMinutes(int64_t utcMinute) {
  time_t seconds = static_cast<time_t>(utcMinute * 60);
  struct tm local {};
  if (::localtime_r(&seconds, &local) == nullptr) return 0;
  return local.tm_gmtoff / 60;
}

}  // namespace platform
