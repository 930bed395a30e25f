#pragma once
// The simulator's end of a pseudo-terminal: the program under test opens the other end as if
// it were a serial port.
#include <string>

class PtyPort {
 public:
  PtyPort() = default;
  ~PtyPort();
  PtyPort(const PtyPort&) = delete;
  PtyPort& operator=(const PtyPort&) = delete;

  // Each gives "" on success, else what went wrong.
  std::string Open();
  // Makes linkPath a symlink to the device; an old symlink there is replaced.
  std::string Link(const std::string& linkPath);

  const std::string& DevicePath() const { return devicePath_; }
  int MasterFd() const { return master_; }
  // Bytes sent to the program that it has not read yet.
  int UnreadBytes() const;

 private:
  int master_ = -1;
  // Held open so that the terminal survives while the program closes and reopens its end.
  int keepAlive_ = -1;
  std::string devicePath_;
  std::string linkPath_;
};
