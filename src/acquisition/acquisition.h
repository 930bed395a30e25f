#pragma once
// The acquisition thread: reset and identify the board, then one reading per cycle, each handed
// on to the decodings, the log, the upload and the readout.
#include <cstdint>
#include <string>

#include "platform/serial_line.h"

inline constexpr uint32_t kResetPhaseMs = 2000;

// Opens and configures the port named by PortName (see OpenSensorLine and ConfigureSensorLine),
// opens the log file when LogEnabled is set, and starts the acquisition thread.
void OpenSensorPort();
// DelayMinutes outside 0..kMaxDelayMinutes is clamped when used: the pause must fit a signed
// 32-bit count of milliseconds.
inline constexpr int32_t kMaxDelayMinutes = 35791;

// DTR on and RTS off, then DTR off and RTS on, each for kResetPhaseMs; then both buffers are
// purged (a failed purge ends the program through FatalCheck).
void ResetBoard(platform::SerialLine& line);

class AcquisitionCycle {
 public:
  explicit AcquisitionCycle(platform::SerialLine& line) : line_(line) {}
  // One cycle: identify or measure, then the pause.
  void RunCycle();
  bool BoardIdentified() const { return boardIdentified_; }

 private:
  void Identify();
  void Measure();

  platform::SerialLine& line_;
  bool boardIdentified_ = false;
};

// Hands a non-empty measurement answer on: altitude copy, both decodings, log line, upload,
// readout.
void ProcessReading(const std::string& answer);
// The pause after a cycle, in milliseconds, with DelayMinutes clamped.
uint32_t PauseMilliseconds(int32_t delayMinutes);
// Never returns; the start value is ignored. The thread is detached and never joined: the end of
// the process stops it wherever it is, in a pause or in a transaction.
[[noreturn]] void AcquisitionThread(platform::SerialLine& line, int startValue);
