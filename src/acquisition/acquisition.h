#pragma once
// The acquisition thread: reset and identify the board, then one reading per cycle, each handed
// on to the decodings, the log, the upload and the readout.
#include <cstdint>
#include <string>

#include "platform/serial_line.h"
#include "platform/system_error.h"

inline constexpr uint32_t kResetPhaseMs = 2000;

// What the acquisition does when its port is missing at start or fails later.
enum class PortPolicy {
  // The box at start, then no acquisition; a failed purge ends the program through FatalCheck.
  GiveUp,
  // Said once, with the device and the system's reason, then tried again by the acquisition
  // thread itself; once the device is back the board is reset and identified and the readings
  // go on in the same process. Nothing is logged or uploaded meanwhile. The service manager is
  // kept told how the station is (see port_keeper.h).
  WaitForDevice,
};

// Opens and configures the port named by PortName (see OpenSensorLine and ConfigureSensorLine),
// opens the log file when LogEnabled is set, and starts the acquisition thread. Under
// WaitForDevice the thread does all of it, and returns at once. The error when the thread could
// not be started: the program would run without readings.
platform::SystemError OpenSensorPort(PortPolicy policy = PortPolicy::GiveUp);
// DelayMinutes outside 0..kMaxDelayMinutes is clamped when used: the pause must fit a signed
// 32-bit count of milliseconds.
inline constexpr int32_t kMaxDelayMinutes = 35791;

// DTR on and RTS off, then DTR off and RTS on, each for kResetPhaseMs; then both buffers are
// purged. False when the purge failed.
bool ResetAndPurge(platform::SerialLine& line);
// The same, a failed purge ending the program through FatalCheck.
void ResetBoard(platform::SerialLine& line);

// What one exchange with the board gave.
enum class ExchangeResult { Identified, Measured, NoAnswer, PortFailed };

class AcquisitionCycle {
 public:
  explicit AcquisitionCycle(platform::SerialLine& line, PortPolicy policy = PortPolicy::GiveUp)
      : line_(line), policy_(policy) {}
  // One cycle: the exchange, then the pause.
  void RunCycle();
  // Identify or measure, without the pause. PortFailed comes only under WaitForDevice: the purge
  // failed, or the line reported a fault during the exchange (what arrived is then dropped);
  // the line is of no more use.
  ExchangeResult Exchange();
  bool BoardIdentified() const { return boardIdentified_; }

 private:
  ExchangeResult Identify();
  ExchangeResult Measure();
  bool LineFailed() const;

  platform::SerialLine& line_;
  PortPolicy policy_;
  bool boardIdentified_ = false;
};

// Hands a non-empty measurement answer on: altitude copy, both decodings, log line, upload,
// readout.
void ProcessReading(const std::string& answer);
// The pause after a cycle, in milliseconds, with DelayMinutes clamped.
uint32_t PauseMilliseconds(int32_t delayMinutes);
// From one reading to the next while the board answers: the pause and the answer wait.
uint64_t ExpectedReadingInterval(int32_t delayMinutes);
// What comes before the first reading: the two reset phases and the identification's answer.
uint64_t BoardStartMilliseconds();
// Never returns. The thread is detached and never joined: the end of the process stops it
// wherever it is, in a pause or in a transaction.
[[noreturn]] void AcquisitionThread(platform::SerialLine& line);
