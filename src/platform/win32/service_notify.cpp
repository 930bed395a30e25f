#include "platform/service_notify.h"

namespace platform {

// The Windows program runs in a user's session, not under a service manager.
void NotifyServiceReady() {}
void NotifyServiceStopping() {}
void NotifyServiceStatus(const std::string&) {}
void NotifyServiceAlive() {}
uint32_t ServiceWatchdogMs() {
  return 0;
}

}  // namespace platform
