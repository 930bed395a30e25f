#pragma once
// Telling the service manager that started the program how it is: ready, a one-line status, and
// the keep-alive of its watchdog (systemd's Type=notify and WatchdogSec=, through sd_notify).
//
// Without a service manager that listens (NOTIFY_SOCKET unset: the program run by hand, or on
// Windows), every call does nothing and ServiceWatchdogMs gives 0. The calls may come from any
// thread; each sends one message and waits for nothing.
#include <cstdint>
#include <string>

namespace platform {

// Start-up is over: the settings are read and the acquisition has begun (or waits for its port).
void NotifyServiceReady();
// The program is ending at the user's request.
void NotifyServiceStopping();
// Replaces the status line that the manager shows (`systemctl status`); UTF-8, one line.
void NotifyServiceStatus(const std::string& text);
// The watchdog's keep-alive. Only a part that makes progress of its own may call it, so that a
// program hung in that part stops the keep-alives and is restarted.
void NotifyServiceAlive();
// How long the manager waits for a keep-alive before it deems the program hung, in
// milliseconds; 0 when it runs no watchdog for this process. Keep-alives come at least twice
// within that time.
uint32_t ServiceWatchdogMs();

}  // namespace platform
