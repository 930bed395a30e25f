// The serial device list of the Linux settings dialogue, read from a /sys and /dev tree of the
// test's own: nothing is opened, so a port that a service holds is listed too.
#ifndef _WIN32
#include "platform/serial_devices.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

class FakeMachine {
 public:
  // A tty class entry as the kernel shows it: a link to the device's folder, which holds a
  // "device" link when hardware is behind it and, for UARTs, the "type" attribute.
  void AddTty(const std::string& name, bool hardware, const char* uartType = nullptr,
              bool deviceNode = true) {
    fs::path device = Root() / "sys/devices/somewhere" / name;
    fs::create_directories(device);
    if (hardware) fs::create_directory_symlink("../../bus0", device / "device");
    if (uartType != nullptr) WriteBytes(device / "type", std::string(uartType) + "\n");
    fs::create_directories(Root() / "sys/class/tty");
    fs::create_directory_symlink("../../devices/somewhere/" + name,
                                 Root() / "sys/class/tty" / name);
    if (deviceNode) {
      fs::create_directories(Root() / "dev");
      WriteBytes(Root() / "dev" / name, "");
    }
  }
  void AddById(const std::string& link, const std::string& target) {
    fs::create_directories(Root() / "dev/serial/by-id");
    fs::create_symlink("../../" + target, Root() / "dev/serial/by-id" / link);
  }
  fs::path Root() const { return scratch_.Path(); }

 private:
  ScratchFolder scratch_;
};

std::vector<std::string> Listed(const FakeMachine& machine) {
  std::vector<std::string> shown;
  for (const platform::SerialDevice& device : platform::ListSerialDevices(machine.Root()))
    shown.push_back(device.Path + (device.ResolvesTo.empty() ? "" : " -> " + device.ResolvesTo));
  return shown;
}

TEST(SerialDevices, ByIdFirstThenEachKindInNumberOrder) {
  FakeMachine machine;
  machine.AddTty("ttyS0", true, "4");  // a 16550A
  machine.AddTty("ttyS1", true, "0");  // a place for a UART, nothing there
  machine.AddTty("ttyS10", true, "4");
  machine.AddTty("ttyS2", true, "4");
  machine.AddTty("ttyUSB0", true);
  machine.AddTty("ttyACM0", true);
  machine.AddTty("ttyAMA0", true, "95");  // a Raspberry Pi's PL011
  machine.AddTty("tty1", false);          // a virtual console
  machine.AddTty("ttyprintk", false);
  machine.AddTty("ttyUSB1", false);                 // no hardware link
  machine.AddTty("ttyACM1", true, nullptr, false);  // no /dev node (yet)
  machine.AddTty("ttySX", true, "4");               // not a number
  machine.AddById("usb-FTDI_FT232R_A1-if00-port0", "ttyUSB0");
  machine.AddById("usb-Arduino_Uno_85-if00", "ttyACM0");

  EXPECT_EQ(Listed(machine),
            (std::vector<std::string>{
                "/dev/serial/by-id/usb-Arduino_Uno_85-if00 -> /dev/ttyACM0",
                "/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0 -> /dev/ttyUSB0", "/dev/ttyUSB0",
                "/dev/ttyACM0", "/dev/ttyAMA0", "/dev/ttyS0", "/dev/ttyS2", "/dev/ttyS10"}));
}

TEST(SerialDevices, NothingThereListsNothing) {
  FakeMachine machine;
  EXPECT_TRUE(Listed(machine).empty());
}

TEST(SerialDevices, KindIsToldWithoutOpening) {
  ScratchFolder scratch;
  WriteBytes(scratch.Path() / "file", "");
  fs::create_symlink(scratch.Path() / "gone", scratch.Path() / "dangling");
  using platform::DeviceKind;
  EXPECT_EQ(platform::ExamineDevice((scratch.Path() / "nothing").string()), DeviceKind::Missing);
  EXPECT_EQ(platform::ExamineDevice((scratch.Path() / "dangling").string()), DeviceKind::Missing);
  EXPECT_EQ(platform::ExamineDevice((scratch.Path() / "file").string()), DeviceKind::NotTerminal);
  EXPECT_EQ(platform::ExamineDevice(scratch.Path().string()), DeviceKind::NotTerminal);
  for (const char* notSerial : {"/dev/null", "/dev/zero", "/dev/tty", "/dev/ptmx"})
    EXPECT_EQ(platform::ExamineDevice(notSerial), DeviceKind::NotTerminal) << notSerial;

  // A pseudo-terminal, as the board simulator gives one, and a link to it as by-id names are.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);
  fs::create_symlink(terminal, scratch.Path() / "by-id-link");
  EXPECT_EQ(platform::ExamineDevice(terminal), DeviceKind::Terminal);
  EXPECT_EQ(platform::ExamineDevice((scratch.Path() / "by-id-link").string()),
            DeviceKind::Terminal);
  close(master);
}

}  // namespace
#endif
