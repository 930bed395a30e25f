// Runs the program's own port set-up and transactions against a real device:
//   serial_probe PORT STEP...
// where each STEP is a command in hex ("00", "01"), answered on one line "answer: [...]", or
// "reset" for the board reset with its purge. A port that cannot be opened prints the message
// box and ends with code 2; a device that is no serial port ends with code 4.
#include <cstdio>
#include <string>

#include "acquisition/acquisition.h"
#include "core/seams.h"
#include "platform/headless/ui_headless.h"
#include "platform/process.h"
#include "sensor/serial_port.h"

namespace {

void PrintBoxes() {
  for (const ui::headless::Box& box : ui::headless::Boxes()) {
    std::printf("box: %s|%s\n", box.Title.c_str(), box.Text.c_str());
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: serial_probe PORT [00|01|reset]...\n");
    return 1;
  }
  // A failing FatalCheck shows its box and ends here.
  GetSeams().Exit = [](int) {
    PrintBoxes();
    platform::ExitProcessNow(3);
  };
  std::unique_ptr<platform::SerialLine> line = OpenSensorLine(argv[1]);
  if (!line) {
    PrintBoxes();
    return 2;
  }
  if (!ConfigureSensorLine(*line)) {
    std::printf("no serial port\n");
    return 4;
  }
  for (int i = 2; i < argc; ++i) {
    const std::string step = argv[i];
    if (step == "reset") {
      ResetBoard(*line);
      std::printf("reset\n");
    } else {
      std::printf("answer: [%s]\n", Transact(*line, step).c_str());
    }
    std::fflush(stdout);
  }
  return 0;
}
