#include "publish/log_reading.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace {

// Takes the text up to separator (or to the end when separator is 0) off the front of rest.
std::string_view TakeField(std::string_view& rest, char separator) {
  const size_t at = separator == 0 ? std::string_view::npos : rest.find(separator);
  const std::string_view field = rest.substr(0, at);
  rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
  return field;
}

bool ReadWhole(std::string_view text, int low, int high, int& value) {
  if (text.empty() || text.size() > 4) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

bool ReadFigure(std::string_view text, float& value) {
  if (text.empty()) return false;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<LoggedReading> ParseLogLine(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string_view rest = line;
  std::string_view date = TakeField(rest, ':');
  std::string_view time = TakeField(rest, ':');
  const std::string_view temperature = TakeField(rest, ':');
  const std::string_view pressure = TakeField(rest, ':');
  const std::string_view humidity = TakeField(rest, 0);

  LoggedReading reading;
  platform::DateTime& at = reading.Local;
  if (!ReadWhole(TakeField(date, '/'), 1, 31, at.Day) ||
      !ReadWhole(TakeField(date, '/'), 1, 12, at.Month) ||
      !ReadWhole(TakeField(date, 0), 1970, 9999, at.Year) ||
      !ReadWhole(TakeField(time, '/'), 0, 23, at.Hour) ||
      !ReadWhole(TakeField(time, 0), 0, 59, at.Minute) || at.Day > DaysInMonth(at.Year, at.Month)) {
    return std::nullopt;
  }
  if (!ReadFigure(temperature, reading.Temperature) || !ReadFigure(pressure, reading.Pressure) ||
      !ReadFigure(humidity, reading.Humidity)) {
    return std::nullopt;
  }
  return reading;
}
