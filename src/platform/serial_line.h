#pragma once
// The serial line to the sensor board. The acquisition cycle and the transaction see only this.
//
// Call order: OpenSerialLine, then ProbeSettings; when the probe succeeds, SetBufferSizes,
// SetNonBlockingReads, ReadSettings and ApplyLineSettings (each result goes to FatalCheck);
// after that Write, ReadByte, SetDtr, SetRts and Purge in any order, from one thread; Fault at
// any time on that thread. The object owns the device and releases it when destroyed.
#include <memory>
#include <string>
#include <string_view>

#include "platform/system_error.h"

namespace platform {

class SerialLine {
 public:
  virtual ~SerialLine() = default;
  // First read of the line settings: false when the device is no serial port.
  virtual bool ProbeSettings() = 0;
  virtual bool SetBufferSizes(int input, int output) = 0;
  // Reads return at once with what has arrived, possibly nothing.
  virtual bool SetNonBlockingReads() = 0;
  virtual bool ReadSettings() = 0;
  // 300 bit/s, 8 data bits, no parity, 2 stop bits, raw, no flow control; DTR off, RTS on.
  virtual bool ApplyLineSettings() = 0;
  // Hands the whole text to the driver; false on failure.
  virtual bool Write(std::string_view bytes) = 0;
  // One byte (0..255) when one has arrived; -1 when nothing has (or the read failed).
  virtual int ReadByte() = 0;
  // Modem-control lines; failures are ignored by every caller.
  virtual void SetDtr(bool on) = 0;
  virtual void SetRts(bool on) = 0;
  // Discards both directions' buffers.
  virtual bool Purge() = 0;
  // Why the device stopped working (the system's text of the first failure of a call that should
  // not fail on a working port: the device was pulled out, or its other end closed); empty while
  // it works. "Nothing has arrived" and a failed modem-line change are no faults. A line that
  // cannot tell gives empty.
  virtual std::string Fault() const { return {}; }
  // Looks, without reading, whether the line was hung up (the adapter pulled out while nothing
  // was asked of it); Fault tells after. A line that cannot tell does nothing.
  virtual void LookForHangUp() {}
};

// Why a port could not be opened: the system's code and text ("No such file or directory").
struct SerialOpenError : SystemError {
  bool DeviceMissing = false;  // no such device now: it may appear at any moment (plugged in)
};

// Opens the port for exclusive use. Windows: "COM1" opens "COM1:". POSIX: a name that begins
// with "/" is the device path; "COMn" is /dev/ttyS(n-1). nullptr when it cannot be opened, with
// error set.
std::unique_ptr<SerialLine> OpenSerialLine(const std::string& portName, SerialOpenError& error);

}  // namespace platform
