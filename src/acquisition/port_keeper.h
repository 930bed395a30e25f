#pragma once
// The acquisition under PortPolicy::WaitForDevice (the Linux program, a service that nobody
// watches): the acquisition thread opens the port itself, and opens it again after it failed,
// so that a USB adapter enumerated late, or pulled out and plugged back, costs only the
// readings of the time it was away.
//
// What the user sees: the first failure is said once, with the device and the system's reason
// (at start after the described "can't open" box); a later failure with another reason is said
// too, and so is the moment the port opens again. The service manager's status line says how
// the station is, and its watchdog hears from every step, so a thread hung in a step stops the
// keep-alives.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "acquisition/acquisition.h"
#include "platform/clock.h"
#include "platform/serial_line.h"

// The wait before the next attempt on a device that is there but cannot be used (busy, no
// permission, no serial port).
inline constexpr uint32_t kPortRetryMs = 10000;
// The wait before the next attempt on a device that is not there: trying to open a missing
// path touches no device, so it is tried often, and readings start soon after it appears.
inline constexpr uint32_t kMissingDevicePollMs = 1000;
// How often the pause between readings looks whether the open port was pulled out, so that the
// failure is said (and the status line changed) then, not at the next reading minutes later.
inline constexpr uint32_t kHangUpLookMs = 1000;

using LineOpener =
    std::function<std::unique_ptr<platform::SerialLine>(platform::SerialOpenError& error)>;
using NoticeWriter = std::function<void(const std::string& line)>;

class PortKeeper {
 public:
  // open opens the port (it shows no box); say writes one line for the user.
  PortKeeper(std::string portName, LineOpener open, NoticeWriter say);
  // One step: an attempt to open the port and, when it failed, the wait before the next; or,
  // with the port open, one exchange with the board and the pause after it. A port that fails
  // is closed at once, and the next step tries to open it again.
  void Step();
  bool PortOpen() const { return line_ != nullptr; }

 private:
  void TryToOpen();
  void CouldNotOpen(const std::string& reason, bool deviceMissing);
  void ExchangeAndPause();
  void PortFailed();
  // Sleeps through the seams in parts short enough for the watchdog, with a keep-alive after
  // each; with the port open, in parts of kHangUpLookMs at most, ending early when the port
  // failed meanwhile (false).
  bool Wait(uint32_t milliseconds);
  void KeepAlive() const;
  void SetStatus(const std::string& text) const;

  std::string portName_;
  LineOpener open_;
  NoticeWriter say_;
  uint32_t watchdogMs_;
  std::unique_ptr<platform::SerialLine> line_;
  std::optional<AcquisitionCycle> cycle_;
  bool firstAttempt_ = true;
  bool away_ = false;       // the port failed or could not be opened, and has not opened since
  std::string lastReason_;  // why the last attempt failed; empty right after a failure was said
  bool logOpened_ = false;
  platform::DateTime lastSign_;  // the last answer of the board, or the port's opening
};

// The status line after a reading: "12:05 20.1 °C 1013.2 hPa 55.0 %".
std::string ReadingStatus(const platform::DateTime& time, float temperature, float pressure,
                          float humidity);

// Runs the steps for ever on the calling thread (the acquisition thread), with the real port
// and the lines going to standard error.
[[noreturn]] void KeepPortThread(const std::string& portName);
