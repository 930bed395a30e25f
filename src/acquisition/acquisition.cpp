#include "acquisition/acquisition.h"

#include <algorithm>

#include "core/fatal.h"
#include "core/seams.h"
#include "core/settings.h"
#include "measure/humidity.h"
#include "measure/log_file.h"
#include "measure/pressure_temperature.h"
#include "measure/readout.h"
#include "publish/destinations.h"
#include "publish/reading_publishers.h"
#include "sensor/frame_codec.h"
#include "sensor/serial_port.h"
#include "sensor/station_record.h"
#include "upload/upload_request.h"

namespace {
constexpr char kIdentifyCommand[] = "00";
constexpr char kMeasureCommand[] = "01";
constexpr uint32_t kMillisecondsPerMinute = 60 * 1000;
}  // namespace

bool ResetAndPurge(platform::SerialLine& line) {
  // The board ignores how the line changes went; so do we.
  line.SetDtr(true);
  line.SetRts(false);
  GetSeams().Sleep(kResetPhaseMs);
  line.SetDtr(false);
  line.SetRts(true);
  GetSeams().Sleep(kResetPhaseMs);
  return line.Purge();
}

void ResetBoard(platform::SerialLine& line) {
  FatalCheck(ResetAndPurge(line), "PurgeComm()");
}

uint32_t PauseMilliseconds(int32_t delayMinutes) {
  return static_cast<uint32_t>(std::clamp(delayMinutes, 0, kMaxDelayMinutes)) *
         kMillisecondsPerMinute;
}

uint64_t ExpectedReadingInterval(int32_t delayMinutes) {
  return uint64_t{PauseMilliseconds(delayMinutes)} + kAnswerWaitMs;
}

uint64_t BoardStartMilliseconds() {
  return uint64_t{2} * kResetPhaseMs + kAnswerWaitMs;
}

void ProcessReading(const std::string& answer) {
  StationRecord& station = GetStation();
  station.Altitude = static_cast<float>(GetSettings().Altitude.load());
  DecodePressureTemperature(answer, station);
  DecodeHumidity(answer, station);
  const int64_t lineEnd = AppendLogLine();
  publish::PublishCurrentReading();
  // The destinations only queue it; with resend-missed on, the upload is one of them.
  publish::HandReading(GetSeams().UtcTime(), station.Temperature, station.Pressure,
                       station.Humidity, lineEnd);
  if (GetSettings().UploadEnabled != 0 && !publish::UploadsThroughWorker()) UploadCurrentReading();
  ShowReadout();
}

bool AcquisitionCycle::LineFailed() const {
  return policy_ == PortPolicy::WaitForDevice && !line_.Fault().empty();
}

ExchangeResult AcquisitionCycle::Identify() {
  if (policy_ == PortPolicy::WaitForDevice) {
    if (!ResetAndPurge(line_)) return ExchangeResult::PortFailed;
  } else {
    ResetBoard(line_);
  }
  const std::string answer = Transact(line_, kIdentifyCommand);
  if (LineFailed()) return ExchangeResult::PortFailed;
  if (answer.empty()) return ExchangeResult::NoAnswer;
  ParseIdentity(answer, GetStation());
  boardIdentified_ = true;
  return ExchangeResult::Identified;
}

ExchangeResult AcquisitionCycle::Measure() {
  const std::string answer = Transact(line_, kMeasureCommand);
  // A line that failed during the answer may have cut it anywhere: no reading from it.
  const bool failed = LineFailed();
  if (answer.empty() || failed) {
    boardIdentified_ = false;
    return failed ? ExchangeResult::PortFailed : ExchangeResult::NoAnswer;
  }
  ProcessReading(answer);
  return ExchangeResult::Measured;
}

ExchangeResult AcquisitionCycle::Exchange() {
  return boardIdentified_ ? Measure() : Identify();
}

void AcquisitionCycle::RunCycle() {
  Exchange();
  // DelayMinutes is read now, so a value saved during the cycle counts; 0 means no pause at all.
  const uint32_t pause = PauseMilliseconds(GetSettings().DelayMinutes);
  if (pause > 0) GetSeams().Sleep(pause);
}

void AcquisitionThread(platform::SerialLine& line) {
  AcquisitionCycle cycle(line);
  for (;;) cycle.RunCycle();
}
