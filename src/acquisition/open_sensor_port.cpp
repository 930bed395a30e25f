#include "acquisition/acquisition.h"
#include "acquisition/port_keeper.h"
#include "core/settings.h"
#include "measure/log_file.h"
#include "measure/reading_age.h"
#include "platform/threads.h"
#include "sensor/serial_port.h"

namespace {

// The port lives for the whole run and is released by the end of the process.
std::unique_ptr<platform::SerialLine> sensorLine;

}  // namespace

platform::SystemError OpenSensorPort(PortPolicy policy) {
  if (policy == PortPolicy::WaitForDevice) {
    // PortName is read once, here, as in the described start.
    return platform::StartDetachedThread(
        [portName = GetSettings().PortName] { KeepPortThread(portName); });
  }
  sensorLine = OpenSensorLine(GetSettings().PortName);
  if (!sensorLine) {
    NotePortFailed();
    return {};
  }
  if (GetSettings().LogEnabled != 0) OpenLogFile();
  if (!ConfigureSensorLine(*sensorLine)) return {};
  platform::SerialLine* line = sensorLine.get();
  return platform::StartDetachedThread([line] { AcquisitionThread(*line); });
}
