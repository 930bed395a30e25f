#include "platform/serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/serial_devices.h"
#include "platform/system_error.h"

namespace platform {
namespace {

constexpr int kWritePollMs = 100;
constexpr char kHungUp[] = "the line hung up";

}  // namespace

std::string SerialDevicePath(const std::string& portName) {
  if (!portName.empty() && portName[0] == '/') return portName;
  if (portName.size() > 3 && std::toupper(static_cast<unsigned char>(portName[0])) == 'C' &&
      std::toupper(static_cast<unsigned char>(portName[1])) == 'O' &&
      std::toupper(static_cast<unsigned char>(portName[2])) == 'M') {
    int number = 0;
    const char* first = portName.data() + 3;
    const char* last = portName.data() + portName.size();
    const auto [end, error] = std::from_chars(first, last, number);
    if (error == std::errc() && end == last && number >= 1) {
      return "/dev/ttyS" + std::to_string(number - 1);
    }
  }
  return portName;
}

namespace {

class PosixSerialLine final : public SerialLine {
 public:
  explicit PosixSerialLine(int fd) : fd_(fd) {}
  ~PosixSerialLine() override { close(fd_); }

  bool ProbeSettings() override { return Noted(tcgetattr(fd_, &settings_) == 0); }
  // The kernel's tty buffers are fixed; nothing to ask for.
  bool SetBufferSizes(int, int) override { return true; }
  bool SetNonBlockingReads() override {
    termios current{};
    if (!Noted(tcgetattr(fd_, &current) == 0)) return false;
    current.c_cc[VMIN] = 0;
    current.c_cc[VTIME] = 0;
    return Noted(tcsetattr(fd_, TCSANOW, &current) == 0);
  }
  bool ReadSettings() override { return Noted(tcgetattr(fd_, &settings_) == 0); }
  bool ApplyLineSettings() override;
  bool Write(std::string_view bytes) override;
  int ReadByte() override;
  void SetDtr(bool on) override { SetModemLine(TIOCM_DTR, on); }
  void SetRts(bool on) override { SetModemLine(TIOCM_RTS, on); }
  bool Purge() override { return Noted(tcflush(fd_, TCIOFLUSH) == 0); }
  std::string Fault() const override { return fault_; }
  void LookForHangUp() override { NoteHangUp(); }

 private:
  // Fails on a pseudo-terminal; the board reset does not look at the result.
  void SetModemLine(int bit, bool on) { (void)ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit); }
  // A line that was hung up (a USB adapter pulled out, the other end of a pseudo-terminal
  // closed) reads as if nothing had arrived; only poll tells. Looked at when nothing came.
  void NoteHangUp() {
    pollfd state{fd_, POLLIN, 0};
    if (poll(&state, 1, 0) <= 0 || (state.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) return;
    // The settings call fails on a hung-up line with the system's reason (EIO).
    termios current{};
    if (Noted(tcgetattr(fd_, &current) == 0) && fault_.empty()) fault_ = kHungUp;
  }
  // Keeps the first failure's reason (errno as the failed call left it).
  bool Noted(bool succeeded) {
    if (!succeeded && fault_.empty()) fault_ = SystemErrorText(errno);
    return succeeded;
  }

  int fd_;
  termios settings_{};
  std::string fault_;
};

bool PosixSerialLine::ApplyLineSettings() {
  termios wanted = settings_;
  cfmakeraw(&wanted);
  wanted.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CRTSCTS);
  wanted.c_cflag |= CS8 | CSTOPB | CLOCAL | CREAD;
  wanted.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  wanted.c_cc[VMIN] = 0;
  wanted.c_cc[VTIME] = 0;
  if (!Noted(cfsetispeed(&wanted, B300) == 0 && cfsetospeed(&wanted, B300) == 0)) return false;
  if (!Noted(tcsetattr(fd_, TCSANOW, &wanted) == 0)) return false;
  settings_ = wanted;
  // The board sees DTR off and RTS on until its first reset.
  SetDtr(false);
  SetRts(true);
  return true;
}

bool PosixSerialLine::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<size_t>(written));
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd waiting{fd_, POLLOUT, 0};
      (void)poll(&waiting, 1, kWritePollMs);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      return Noted(false);
    }
  }
  return true;
}

int PosixSerialLine::ReadByte() {
  unsigned char byte = 0;
  for (;;) {
    const ssize_t got = read(fd_, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      (void)Noted(false);
    } else {
      NoteHangUp();
    }
    return -1;
  }
}

}  // namespace

std::unique_ptr<SerialLine> OpenSerialLine(const std::string& portName, SerialOpenError& error) {
  const std::string path = SerialDevicePath(portName);
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int code = errno;
    static_cast<SystemError&>(error) = SystemErrorOf(code);
    // No node (a by-id link that names nothing yet included), or a node without its device.
    error.DeviceMissing = code == ENOENT || code == ENODEV || code == ENXIO;
    return nullptr;
  }
  // Exclusive: TIOCEXCL keeps other openers of a tty out (it fails on other files, which the
  // settings probe rejects later); the lock keeps out programs that respect flock.
  (void)ioctl(fd, TIOCEXCL);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Said as "busy" rather than flock's "Resource temporarily unavailable".
    static_cast<SystemError&>(error) = SystemErrorOf(errno == EWOULDBLOCK ? EBUSY : errno);
    error.DeviceMissing = false;
    close(fd);
    return nullptr;
  }
  return std::make_unique<PosixSerialLine>(fd);
}

}  // namespace platform
