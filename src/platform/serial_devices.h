#pragma once
// The serial devices present on this machine (Linux command line only), for the port choice.
// Nothing here opens a device: opening a serial port raises DTR and RTS, which resets many
// boards, and the port a running service holds would be missing from the list.
#include <string>
#include <vector>

namespace platform {

struct SerialDevice {
  std::string Path;        // what the settings store, e.g. "/dev/serial/by-id/usb-FTDI_..."
  std::string ResolvesTo;  // the device a by-id link names ("/dev/ttyUSB0"); empty otherwise
};

// /dev/serial/by-id/* first (stable across plugging), then the ttyUSB, ttyACM, ttyAMA and ttyS
// devices that /sys/class/tty shows with hardware behind them (a ttyS entry exists for every
// possible UART; those without one have the UART type 0), each group in number order. root
// stands before /dev and /sys (tests give a tree of their own); the paths given leave it out.
std::vector<SerialDevice> ListSerialDevices(const std::string& root = {});

// The device a port name stands for: a path as it is, "COMn" (any letter case) the n-th serial
// port /dev/ttyS(n-1), any other name as it is.
std::string SerialDevicePath(const std::string& portName);

enum class DeviceKind {
  Missing,      // nothing of that path now (or a link to nothing)
  Terminal,     // a serial port or a pseudo-terminal
  NotTerminal,  // a file, a folder, or a device of another kind (/dev/null), or the console
};
// What the path names now, told from its device numbers and /sys without opening it.
DeviceKind ExamineDevice(const std::string& path);

// True when a device (or any file) of that path exists now.
bool DeviceExists(const std::string& path);

}  // namespace platform
