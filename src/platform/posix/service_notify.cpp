#include "platform/service_notify.h"

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace platform {

// sd_notify returns 0 when NOTIFY_SOCKET is unset and a negative code when the message could not
// be sent; neither changes what the program does, so the results are not looked at.

void NotifyServiceReady() {
  (void)sd_notify(0, "READY=1");
}

void NotifyServiceStopping() {
  (void)sd_notify(0, "STOPPING=1");
}

void NotifyServiceStatus(const std::string& text) {
  // A line break would end the field and begin another assignment.
  std::string line = text;
  std::replace_if(
      line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  (void)sd_notifyf(0, "STATUS=%s", line.c_str());
}

void NotifyServiceAlive() {
  (void)sd_notify(0, "WATCHDOG=1");
}

uint32_t ServiceWatchdogMs() {
  // Reads WATCHDOG_USEC (and WATCHDOG_PID, when the manager set it for another process).
  uint64_t microseconds = 0;
  if (sd_watchdog_enabled(0, &microseconds) <= 0) return 0;
  const uint64_t milliseconds = std::max<uint64_t>(microseconds / 1000, 1);
  return static_cast<uint32_t>(
      std::min<uint64_t>(milliseconds, std::numeric_limits<uint32_t>::max()));
}

}  // namespace platform
