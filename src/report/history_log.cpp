#include "report/history_log.h"

#include <charconv>
#include <cmath>

namespace report {
namespace {

constexpr int kMinutesPerHour = 60;
constexpr int kMinutesPerDay = 24 * kMinutesPerHour;
constexpr size_t kFieldCount = 5;
constexpr int kLargestYear = 9999;

// Plain decimal digits only: the log writes no sign, no spaces and (usually) no leading zeros.
bool ParseWhole(std::string_view text, int largest, int* value) {
  if (text.empty() || text.size() > 4) return false;
  int result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
  }
  if (result > largest) return false;
  *value = result;
  return true;
}

// Exactly count parts between separators ("a:b:c", "a/b"); false for more or fewer.
bool SplitExactly(std::string_view text, char separator, std::string_view* parts, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    size_t at = text.find(separator);
    if (i + 1 == count) {
      if (at != std::string_view::npos) return false;
      parts[i] = text;
    } else {
      if (at == std::string_view::npos) return false;
      parts[i] = text.substr(0, at);
      text.remove_prefix(at + 1);
    }
  }
  return true;
}

// "nan", "inf" and numbers too large for a float are unreadable, as is anything after the number.
bool ParseReading(std::string_view text, float* value) {
  if (text.empty()) return false;
  float result = 0;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), result, std::chars_format::fixed);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(result))
    return false;
  *value = result;
  return true;
}

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

// Howard Hinnant's days_from_civil: exact for every Gregorian date.
int64_t DaysFromCivil(int year, int month, int day) {
  int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yearOfEra = y - era * 400;
  int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

CivilDate CivilFromDays(int64_t days) {
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  int64_t dayOfEra = days - era * 146097;
  int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  CivilDate date;
  date.Day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  date.Month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  date.Year = static_cast<int>(yearOfEra + era * 400 + (date.Month <= 2 ? 1 : 0));
  return date;
}

bool ParseLogLine(std::string_view line, LogReading* reading) {
  std::string_view fields[kFieldCount], date[3], time[2];
  if (!SplitExactly(line, ':', fields, kFieldCount) || !SplitExactly(fields[0], '/', date, 3) ||
      !SplitExactly(fields[1], '/', time, 2))
    return false;
  int day = 0, month = 0, year = 0, hour = 0, minute = 0;
  if (!ParseWhole(date[2], kLargestYear, &year) || year < 1 || !ParseWhole(date[1], 12, &month) ||
      month < 1 || !ParseWhole(date[0], 31, &day) || day < 1 || day > DaysInMonth(year, month) ||
      !ParseWhole(time[0], 23, &hour) || !ParseWhole(time[1], 59, &minute))
    return false;
  LogReading parsed;
  if (!ParseReading(fields[2], &parsed.Temperature) || !ParseReading(fields[3], &parsed.Pressure) ||
      !ParseReading(fields[4], &parsed.Humidity))
    return false;
  parsed.Minute =
      DaysFromCivil(year, month, day) * kMinutesPerDay + hour * kMinutesPerHour + minute;
  *reading = parsed;
  return true;
}

}  // namespace report
