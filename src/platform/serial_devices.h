#pragma once
// The serial devices present on this machine (Linux command line only), for the port choice.
#include <string>
#include <vector>

namespace platform {

struct SerialDevice {
  std::string Path;        // what the settings store, e.g. "/dev/serial/by-id/usb-FTDI_..."
  std::string ResolvesTo;  // the device a by-id link names ("/dev/ttyUSB0"); empty otherwise
};

// /dev/serial/by-id/* first (stable across plugging), then /dev/ttyUSB*, /dev/ttyACM*, /dev/ttyS*
// that this user can open, each group in number order.
std::vector<SerialDevice> ListSerialDevices();

// The device a port name stands for: a path as it is, "COMn" (any letter case) the n-th serial
// port /dev/ttyS(n-1), any other name as it is.
std::string SerialDevicePath(const std::string& portName);

// True when a device (or any file) of that path exists now.
bool DeviceExists(const std::string& path);

}  // namespace platform
