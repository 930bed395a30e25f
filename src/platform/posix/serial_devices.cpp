#include "platform/serial_devices.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace platform {
namespace {

constexpr char kDeviceFolder[] = "/dev";
constexpr char kByIdFolder[] = "/dev/serial/by-id";
constexpr const char* kDevicePrefixes[] = {"ttyUSB", "ttyACM", "ttyS"};

std::vector<std::string> Names(const char* folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder);
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return names;
}

// "ttyS10" after "ttyS9".
bool NumberOrder(const std::string& a, const std::string& b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

bool HasNumberAfter(const std::string& name, const std::string& prefix) {
  return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
         std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; });
}

// A ttyS entry exists for every possible UART; only those with hardware behind them open.
bool CanOpen(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

std::vector<SerialDevice> ListSerialDevices() {
  std::vector<SerialDevice> devices;
  std::vector<std::string> links = Names(kByIdFolder);
  std::sort(links.begin(), links.end());
  for (const std::string& link : links) {
    std::string path = std::string(kByIdFolder) + "/" + link;
    char target[PATH_MAX];
    std::string resolved = ::realpath(path.c_str(), target) != nullptr ? target : "";
    devices.push_back({path, resolved});
  }
  std::vector<std::string> names = Names(kDeviceFolder);
  for (const char* prefix : kDevicePrefixes) {
    std::vector<std::string> group;
    for (const std::string& name : names)
      if (HasNumberAfter(name, prefix)) group.push_back(name);
    std::sort(group.begin(), group.end(), NumberOrder);
    for (const std::string& name : group) {
      std::string path = std::string(kDeviceFolder) + "/" + name;
      if (CanOpen(path)) devices.push_back({path, ""});
    }
  }
  return devices;
}

bool DeviceExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace platform
