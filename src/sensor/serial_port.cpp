#include "sensor/serial_port.h"

#include "core/fatal.h"
#include "core/seams.h"
#include "platform/ui.h"
#include "sensor/frame_codec.h"

namespace {

constexpr char kBoxTitle[] = "Barovane";
constexpr char kCantOpenText[] = "Can't open the following port: ";
constexpr char kMayBeInUseText[] = "This port is may be in use";
constexpr char kAnswerEnd = 'Z';

}  // namespace

void ShowCantOpenBox(const std::string& portName) {
  ui::ShowMessageBox(kBoxTitle, kCantOpenText + portName + "\n" + kMayBeInUseText,
                     ui::BoxIcon::Error);
}

std::unique_ptr<platform::SerialLine> OpenSensorLine(const std::string& portName) {
  platform::SerialOpenError error;
  std::unique_ptr<platform::SerialLine> line = platform::OpenSerialLine(portName, error);
  if (!line) ShowCantOpenBox(portName);
  return line;
}

bool ConfigureSensorLine(platform::SerialLine& line) {
  if (!line.ProbeSettings()) return false;
  FatalCheck(line.SetBufferSizes(kPortBufferBytes, kPortBufferBytes), "SetupComm()");
  FatalCheck(line.SetNonBlockingReads(), "SetCommTimeouts()");
  FatalCheck(line.ReadSettings(), "GetCommState()");
  FatalCheck(line.ApplyLineSettings(), "SetCommState()");
  return true;
}

LineSetup TryConfigureSensorLine(platform::SerialLine& line) {
  if (!line.ProbeSettings()) return LineSetup::NoSerialPort;
  const bool done = line.SetBufferSizes(kPortBufferBytes, kPortBufferBytes) &&
                    line.SetNonBlockingReads() && line.ReadSettings() && line.ApplyLineSettings();
  return done ? LineSetup::Done : LineSetup::Failed;
}

std::string Transact(platform::SerialLine& line, std::string_view command) {
  // A failed write goes unnoticed: the wait and the read show whether the board answered.
  line.Write(BuildFrame(command));
  GetSeams().Sleep(kAnswerWaitMs);
  std::string answer;
  // A board that keeps sending without a "Z" would otherwise hold the thread here for ever and
  // grow the answer without bound: one input buffer's worth is read at most, the rest waits in
  // the port for the next transaction, as any late character does.
  for (int read = 0; read < kPortBufferBytes; ++read) {
    const int byte = line.ReadByte();
    if (byte < 0 || byte == kAnswerEnd) break;
    if (byte != 0) answer += static_cast<char>(byte);
  }
  return answer;
}
