#include "acquisition/port_keeper.h"

#include <algorithm>
#include <utility>

#include "core/decimal_text.h"
#include "core/seams.h"
#include "core/settings.h"
#include "measure/log_file.h"
#include "platform/console_streams.h"
#include "platform/service_notify.h"
#include "publish/destinations.h"
#include "sensor/serial_port.h"
#include "sensor/station_record.h"

namespace {

constexpr char kNoticeStart[] = "Barovane: ";
constexpr char kWaitingToAppear[] = "; waiting for it to appear";
constexpr char kTryingAgain[] = "; trying again every 10 s";
constexpr char kFailedStart[] = " failed (";
constexpr char kFailedEnd[] = "); waiting for it to come back";
constexpr char kOpened[] = " opened; resetting and identifying the board";
constexpr char kNoSerialPort[] = "not a serial port";
// A line that fails without saying why (the failed purge of a line that keeps no reason).
constexpr char kUnknownFault[] = "the line stopped working";

constexpr char kWaitingStatus[] = "waiting for ";
constexpr char kIdentifyingStatus[] = "identifying the board on ";
constexpr char kIdentifiedStatus[] = "board identified on ";
constexpr char kSilentStatus[] = "no answer from the board since ";
constexpr int kStatusDecimals = 1;

std::string TwoDigits(int value) {
  return std::string(1, static_cast<char>('0' + value / 10 % 10)) +
         static_cast<char>('0' + value % 10);
}

std::string ClockText(const platform::DateTime& time) {
  return TwoDigits(time.Hour) + ":" + TwoDigits(time.Minute);
}

// The log's digits (cut, not rounded), always with the one decimal.
std::string StatusNumber(float value) {
  std::string text = FormatDecimal(value, kStatusDecimals);
  const bool number = !text.empty() && text.back() >= '0' && text.back() <= '9';
  if (number && text.find('.') == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string ReadingStatus(const platform::DateTime& time, float temperature, float pressure,
                          float humidity) {
  return ClockText(time) + " " + StatusNumber(temperature) + " \u00B0C " + StatusNumber(pressure) +
         " hPa " + StatusNumber(humidity) + " %";
}

PortKeeper::PortKeeper(std::string portName, LineOpener open, NoticeWriter say)
    : portName_(std::move(portName)),
      open_(std::move(open)),
      say_(std::move(say)),
      watchdogMs_(platform::ServiceWatchdogMs()) {}

void PortKeeper::Step() {
  if (line_) {
    ExchangeAndPause();
  } else {
    TryToOpen();
  }
}

void PortKeeper::TryToOpen() {
  platform::SerialOpenError error;
  std::unique_ptr<platform::SerialLine> line = open_(error);
  const bool first = std::exchange(firstAttempt_, false);
  if (!line) {
    // The described box comes first, so that whoever watches for it still sees it.
    if (first) ShowCantOpenBox(portName_);
    CouldNotOpen(error.Text, error.DeviceMissing);
    return;
  }
  const LineSetup setup = TryConfigureSensorLine(*line);
  if (setup != LineSetup::Done) {
    const std::string fault = line->Fault().empty() ? kUnknownFault : line->Fault();
    CouldNotOpen(setup == LineSetup::NoSerialPort ? kNoSerialPort + (" (" + fault + ")") : fault,
                 false);
    return;
  }
  if (away_) say_(kNoticeStart + portName_ + kOpened);
  away_ = false;
  lastReason_.clear();
  if (!logOpened_ && GetSettings().LogEnabled != 0) OpenLogFile();
  logOpened_ = true;
  line_ = std::move(line);
  cycle_.emplace(*line_, PortPolicy::WaitForDevice);
  lastSign_ = GetSeams().LocalTime();
  SetStatus(kIdentifyingStatus + portName_);
  KeepAlive();
}

void PortKeeper::CouldNotOpen(const std::string& reason, bool deviceMissing) {
  // Said once per absence; again only when the reason changes (a device back, but busy). The
  // failure that began the absence was said already: the first reason after it is not news.
  const bool news = !away_ || (!lastReason_.empty() && reason != lastReason_);
  if (news) {
    say_(kNoticeStart + portName_ + ": " + reason +
         (deviceMissing ? kWaitingToAppear : kTryingAgain));
  }
  if (!away_ || news) SetStatus(kWaitingStatus + portName_);
  away_ = true;
  lastReason_ = reason;
  KeepAlive();
  Wait(deviceMissing ? kMissingDevicePollMs : kPortRetryMs);
}

void PortKeeper::ExchangeAndPause() {
  const ExchangeResult result = cycle_->Exchange();
  if (result == ExchangeResult::PortFailed) {
    PortFailed();
    return;
  }
  const platform::DateTime now = GetSeams().LocalTime();
  if (result == ExchangeResult::Measured) {
    const StationRecord& station = GetStation();
    SetStatus(ReadingStatus(now, station.Temperature, station.Pressure, station.Humidity));
    lastSign_ = now;
  } else if (result == ExchangeResult::Identified) {
    SetStatus(kIdentifiedStatus + portName_);
    lastSign_ = now;
  } else {
    SetStatus(kSilentStatus + ClockText(lastSign_));
  }
  KeepAlive();
  // DelayMinutes is read now, as in the described cycle.
  if (!Wait(PauseMilliseconds(GetSettings().DelayMinutes))) PortFailed();
}

void PortKeeper::PortFailed() {
  const std::string fault = line_->Fault().empty() ? kUnknownFault : line_->Fault();
  say_(kNoticeStart + portName_ + kFailedStart + fault + kFailedEnd);
  cycle_.reset();
  line_.reset();
  away_ = true;
  lastReason_.clear();
  SetStatus(kWaitingStatus + portName_);
  KeepAlive();
}

bool PortKeeper::Wait(uint32_t milliseconds) {
  // Without a watchdog or an open port the wait is one sleep, as the described pause is.
  uint32_t part = watchdogMs_ == 0 ? milliseconds : std::max<uint32_t>(watchdogMs_ / 2, 1);
  if (line_) part = std::min(part, kHangUpLookMs);
  while (milliseconds > 0) {
    const uint32_t now = std::min(milliseconds, part);
    GetSeams().Sleep(now);
    milliseconds -= now;
    KeepAlive();
    if (line_) {
      line_->LookForHangUp();
      if (!line_->Fault().empty()) return false;
    }
  }
  return true;
}

void PortKeeper::KeepAlive() const {
  if (watchdogMs_ != 0) platform::NotifyServiceAlive();
}

void PortKeeper::SetStatus(const std::string& text) const {
  // A failing upload destination is named after the port's state.
  publish::SetServiceStatus(text);
}

void KeepPortThread(const std::string& portName) {
  PortKeeper keeper(
      portName,
      [&portName](platform::SerialOpenError& error) {
        return platform::OpenSerialLine(portName, error);
      },
      [](const std::string& line) { platform::WriteStandardError(line + "\n"); });
  for (;;) keeper.Step();
}
