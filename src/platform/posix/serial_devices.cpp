#include "platform/serial_devices.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "platform/files.h"

namespace platform {
namespace {

constexpr char kDeviceFolder[] = "/dev";
constexpr char kByIdFolder[] = "/dev/serial/by-id";
constexpr char kTtyClassFolder[] = "/sys/class/tty";
constexpr char kCharDeviceFolder[] = "/sys/dev/char";
// USB adapters, USB boards (CDC ACM), a Raspberry Pi's own port (AMBA), the PC's UARTs.
constexpr const char* kDevicePrefixes[] = {"ttyUSB", "ttyACM", "ttyAMA", "ttyS"};
// serial_core's "type" attribute: 0 (PORT_UNKNOWN) when no UART answered at that place.
constexpr char kNoUart[] = "0";

// Device numbers (Documentation/admin-guide/devices.txt).
constexpr unsigned kVirtualConsoleMajor = 4;  // minors 0..63; the ttyS ports from 64
constexpr unsigned kFirstSerialMinor = 64;
constexpr unsigned kTtyAuxMajor = 5;  // /dev/tty, /dev/console, /dev/ptmx
constexpr unsigned kFirstPtySlaveMajor = 136;
constexpr unsigned kLastPtySlaveMajor = 143;

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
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

bool Exists(const std::string& path, bool followLink = true) {
  struct stat info {};
  return (followLink ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) == 0;
}

std::string Resolved(const std::string& path) {
  char target[PATH_MAX];
  return ::realpath(path.c_str(), target) != nullptr ? target : "";
}

// A tty class entry with hardware behind it: a device link, and a UART type other than 0 where
// the driver tells one.
bool HasHardware(const std::string& entry) {
  if (!Exists(entry + "/device", false)) return false;
  auto type = ReadWholeFile(entry + "/type");
  if (!type) return true;
  while (!type->empty() && std::isspace(static_cast<unsigned char>(type->back()))) type->pop_back();
  return *type != kNoUart;
}

// The last part of the link's target: "tty" for ".../class/tty".
std::string LinkLeaf(const std::string& link) {
  char target[PATH_MAX];
  ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
  if (length <= 0) return {};
  std::string text(target, static_cast<size_t>(length));
  return text.substr(text.rfind('/') + 1);
}

}  // namespace

std::vector<SerialDevice> ListSerialDevices(const std::string& root) {
  std::vector<SerialDevice> devices;
  const std::string rootResolved = root.empty() ? std::string() : Resolved(root);
  std::vector<std::string> links = Names(root + kByIdFolder);
  std::sort(links.begin(), links.end());
  for (const std::string& link : links) {
    std::string path = std::string(kByIdFolder) + "/" + link;
    std::string resolved = Resolved(root + path);
    if (!rootResolved.empty() && resolved.compare(0, rootResolved.size(), rootResolved) == 0)
      resolved.erase(0, rootResolved.size());
    devices.push_back({path, resolved});
  }
  std::vector<std::string> names = Names(root + kTtyClassFolder);
  for (const char* prefix : kDevicePrefixes) {
    std::vector<std::string> group;
    for (const std::string& name : names)
      if (HasNumberAfter(name, prefix)) group.push_back(name);
    std::sort(group.begin(), group.end(), NumberOrder);
    for (const std::string& name : group) {
      std::string path = std::string(kDeviceFolder) + "/" + name;
      if (HasHardware(root + kTtyClassFolder + "/" + name) && Exists(root + path))
        devices.push_back({path, ""});
    }
  }
  return devices;
}

DeviceKind ExamineDevice(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return DeviceKind::Missing;
  if (!S_ISCHR(info.st_mode)) return DeviceKind::NotTerminal;
  const unsigned major = ::major(info.st_rdev), minor = ::minor(info.st_rdev);
  if (major >= kFirstPtySlaveMajor && major <= kLastPtySlaveMajor) return DeviceKind::Terminal;
  if (major == kTtyAuxMajor || (major == kVirtualConsoleMajor && minor < kFirstSerialMinor))
    return DeviceKind::NotTerminal;
  // Without /sys the kind cannot be told: a character device is taken as it is.
  if (!Exists(kCharDeviceFolder)) return DeviceKind::Terminal;
  std::string entry = std::string(kCharDeviceFolder) + "/" + std::to_string(major) + ":" +
                      std::to_string(minor) + "/subsystem";
  return LinkLeaf(entry) == "tty" ? DeviceKind::Terminal : DeviceKind::NotTerminal;
}

bool DeviceExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace platform
