#include "measure/log_file.h"

#include <string>
#include <utility>

#include "core/decimal_text.h"
#include "core/program_files.h"
#include "core/seams.h"
#include "core/settings.h"
#include "sensor/station_record.h"

namespace {

constexpr char kFieldSeparator = ':';
constexpr char kPartSeparator = '/';
constexpr char kLineEnd[] = "\r\n";
constexpr int kReadingDecimals = 1;

// Only the acquisition thread appends; the file is opened before that thread starts.
struct LogState {
  std::unique_ptr<platform::AppendFile> File;
  // Whether the file is known to end after a complete line. Until it is, the last byte is
  // looked at, so a line cut off by an earlier crash or full disk is ended first.
  bool EndsWithLine = false;
  // A failure has been told and nothing written since: the next one is not told again.
  bool FailureTold = false;
  std::function<void(const std::string&)> Notice;
};

LogState& Log() {
  static LogState state;
  return state;
}

std::string WholeNumber(int value) {
  return std::to_string(value);
}

void TellFailure(const char* what, const platform::SystemError& error) {
  LogState& log = Log();
  if (log.FailureTold || !log.Notice) return;
  log.FailureTold = true;
  log.Notice(std::string(what) + ProgramFile(kLogFileName) + ": " + error.Text);
}

}  // namespace

std::string FormatLogLine(const platform::DateTime& time, float temperature, float pressure,
                          float humidity) {
  std::string line = WholeNumber(time.Day) + kPartSeparator + WholeNumber(time.Month) +
                     kPartSeparator + WholeNumber(time.Year) + kFieldSeparator;
  line += WholeNumber(time.Hour) + kPartSeparator + WholeNumber(time.Minute) + kFieldSeparator;
  line += FormatDecimal(temperature, kReadingDecimals) + kFieldSeparator;
  line += FormatDecimal(pressure, kReadingDecimals) + kFieldSeparator;
  line += FormatDecimal(humidity, kReadingDecimals) + kLineEnd;
  return line;
}

void OpenLogFile() {
  if (!GetSettings().LogEnabled) return;  // "/NOLOG" must not even create the file
  auto opened = platform::OpenAppendFile(ProgramFile(kLogFileName));
  if (!opened) {
    SetLogFile(nullptr);
    TellFailure("cannot open the log ", opened.Error());
    return;
  }
  SetLogFile(std::move(*opened));
}

void SetLogFile(std::unique_ptr<platform::AppendFile> file) {
  Log().File = std::move(file);
  Log().EndsWithLine = false;
  Log().FailureTold = false;
}

void SetLogNotice(std::function<void(const std::string&)> notice) {
  Log().Notice = std::move(notice);
}

int64_t AppendLogLine() {
  if (!GetSettings().LogEnabled) return -1;
  platform::DateTime now = GetSeams().LocalTime();
  LogState& log = Log();
  if (!log.File) return -1;

  const StationRecord& station = GetStation();
  std::string line = FormatLogLine(now, station.Temperature, station.Pressure, station.Humidity);
  if (!log.EndsWithLine) {
    int last = log.File->LastByte();
    if (last != -1 && last != '\n') line.insert(0, kLineEnd);
  }

  // One write per line, so nothing can slip between its pieces; a write the OS took only in
  // part (a full disk) is cut back off, so no torn line stays for the next one to continue.
  int64_t before = log.File->Size();
  int64_t taken = log.File->Append(line);
  if (taken == static_cast<int64_t>(line.size())) {
    log.EndsWithLine = true;
    log.FailureTold = false;
    return before >= 0 ? before + taken : -1;
  }
  TellFailure("cannot write the log ", taken >= 0
                                           ? platform::OwnError("only part of a line was written")
                                           : log.File->LastError());
  bool undone = before >= 0 && log.File->Truncate(before);
  // Could not undo: the next line checks the file's end again and starts a fresh line.
  if (!undone) log.EndsWithLine = false;
  return -1;
}
