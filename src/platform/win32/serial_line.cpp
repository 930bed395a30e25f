#include "platform/serial_line.h"

#include <windows.h>

#include <string>

#include "platform/win32/wide_text.h"

namespace platform {
namespace {

constexpr DWORD kBaudRate = 300;
constexpr BYTE kByteSize = 8;

// The system's text for an error code, without its line break.
class Win32SerialLine final : public SerialLine {
 public:
  explicit Win32SerialLine(HANDLE handle) : handle_(handle) {}
  ~Win32SerialLine() override { CloseHandle(handle_); }

  bool ProbeSettings() override {
    DCB probe{};
    probe.DCBlength = sizeof probe;
    return GetCommState(handle_, &probe) != 0;
  }
  bool SetBufferSizes(int input, int output) override {
    return SetupComm(handle_, static_cast<DWORD>(input), static_cast<DWORD>(output)) != 0;
  }
  bool SetNonBlockingReads() override {
    // An interval of MAXDWORD with both read totals 0: a read returns at once with what has
    // arrived. Writes have no time limit.
    COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, 0};
    return SetCommTimeouts(handle_, &timeouts) != 0;
  }
  bool ReadSettings() override {
    dcb_ = DCB{};
    dcb_.DCBlength = sizeof dcb_;
    return GetCommState(handle_, &dcb_) != 0;
  }
  bool ApplyLineSettings() override;
  bool Write(std::string_view bytes) override {
    DWORD written = 0;
    return WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) !=
           0;
  }
  int ReadByte() override {
    unsigned char byte = 0;
    DWORD got = 0;
    if (!ReadFile(handle_, &byte, 1, &got, nullptr) || got != 1) return -1;
    return byte;
  }
  // The board reset does not look at the result (it fails on Wine's pseudo-terminals).
  void SetDtr(bool on) override { (void)EscapeCommFunction(handle_, on ? SETDTR : CLRDTR); }
  void SetRts(bool on) override { (void)EscapeCommFunction(handle_, on ? SETRTS : CLRRTS); }
  bool Purge() override { return PurgeComm(handle_, PURGE_TXCLEAR | PURGE_RXCLEAR) != 0; }

 private:
  HANDLE handle_;
  DCB dcb_{};
};

bool Win32SerialLine::ApplyLineSettings() {
  // Only these fields change; the characters and limits stay as the driver reported them.
  dcb_.BaudRate = kBaudRate;
  dcb_.ByteSize = kByteSize;
  dcb_.Parity = NOPARITY;
  dcb_.StopBits = TWOSTOPBITS;
  // The flag word becomes 0x1083: binary, parity check on, TX goes on after XOFF, RTS on;
  // no flow control, DTR off and left to EscapeCommFunction.
  dcb_.fBinary = 1;
  dcb_.fParity = 1;
  dcb_.fOutxCtsFlow = 0;
  dcb_.fOutxDsrFlow = 0;
  dcb_.fDtrControl = DTR_CONTROL_DISABLE;
  dcb_.fDsrSensitivity = 0;
  dcb_.fTXContinueOnXoff = 1;
  dcb_.fOutX = 0;
  dcb_.fInX = 0;
  dcb_.fErrorChar = 0;
  dcb_.fNull = 0;
  dcb_.fRtsControl = RTS_CONTROL_ENABLE;
  dcb_.fAbortOnError = 0;
  dcb_.fDummy2 = 0;
  return SetCommState(handle_, &dcb_) != 0;
}

}  // namespace

std::unique_ptr<SerialLine> OpenSerialLine(const std::string& portName, SerialOpenError& error) {
  const std::string device = portName + ":";
  HANDLE handle = CreateFileW(win32::WideFromUtf8(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    static_cast<SystemError&>(error) = SystemErrorOf(static_cast<int>(code));
    error.DeviceMissing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
    return nullptr;
  }
  return std::make_unique<Win32SerialLine>(handle);
}

}  // namespace platform
