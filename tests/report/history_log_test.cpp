#include "report/history_log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using report::DaysFromCivil;
using report::LogReading;
using report::ParseLogLine;

int64_t MinuteOf(int year, int month, int day, int hour, int minute) {
  return DaysFromCivil(year, month, day) * 1440 + hour * 60 + minute;
}

TEST(HistoryLogLine, ReadsTheLinesTheMonitorWrites) {
  struct Case {
    const char* line;
    int64_t minute;
    float t, p, h;
  };
  const Case cases[] = {
      {"24/2/2002:9/5:22.5:1022.8:45.0", MinuteOf(2002, 2, 24, 9, 5), 22.5f, 1022.8f, 45.0f},
      {"1/1/2003:0/0:20:1021.4:100", MinuteOf(2003, 1, 1, 0, 0), 20, 1021.4f, 100},
      {"31/12/2002:23/59:-4.9:971.0:0", MinuteOf(2002, 12, 31, 23, 59), -4.9f, 971.0f, 0},
      {"29/2/2024:12/0:-0.0:1013.2:55.5", MinuteOf(2024, 2, 29, 12, 0), -0.0f, 1013.2f, 55.5f},
      {"29/2/2000:1/1:1:2:3", MinuteOf(2000, 2, 29, 1, 1), 1, 2, 3},
      {"1/1/1969:0/0:1:2:3", -365 * 1440, 1, 2, 3},
  };
  for (const Case& c : cases) {
    LogReading reading;
    ASSERT_TRUE(ParseLogLine(c.line, &reading)) << c.line;
    EXPECT_EQ(reading.Minute, c.minute) << c.line;
    EXPECT_EQ(reading.Temperature, c.t) << c.line;
    EXPECT_EQ(reading.Pressure, c.p) << c.line;
    EXPECT_EQ(reading.Humidity, c.h) << c.line;
  }
}

TEST(HistoryLogLine, RefusesWhatCannotBeRead) {
  const char* lines[] = {
      "31/2/2024:1/0:1:1:1",           // no 31 February
      "29/2/2023:12/0:1:1:1",          // 2023 is no leap year
      "29/2/1900:12/0:1:1:1",          // nor is 1900
      "31/4/2024:12/0:1:1:1",          // April has 30 days
      "0/1/2024:12/0:1:1:1",           // day 0
      "1/13/2024:12/0:1:1:1",          // month 13
      "1/1/0:12/0:1:1:1",              // year 0
      "1/1/2024:24/0:1:1:1",           // hour 24
      "1/1/2024:25/0:1:1:1",           // hour 25
      "1/1/2024:1/60:1:1:1",           // minute 60
      "1/1/2024:-1/0:1:1:1",           // signed hour
      "1/1/2024:12/0:nan:1000:50",     // not a number
      "1/1/2024:12/0:12:inf:50",       // not finite
      "1/1/2024:12/0:12:1000:-inf",    //
      "1/1/2024:12/0:1e3:1000:50",     // not how the log writes numbers
      "1/1/2024:12/0:12,5:1000:50",    // decimal comma
      "1/1/2024:12/0:12.5:1000",       // cut off
      "1/1/2024:12/0:12.5:1000:",      // cut off after the separator
      "1/1/2024:12/0:12.5:1000:50:7",  // one field too many
      "1/1/2024:12/0:12.5:1000:50 ",   // trailing space
      "1/1/2024:12/0: 12.5:1000:50",   // leading space
      "1/1/2024:12/0:12.5:1000:+50",   // plus sign
      "1/1/2024:12/0:12.5:1000:4x",    // garbage after a number
      "1/1/2024:12:12.5:1000:50",      // time without minute
      "1/1:12/0:12.5:1000:50",         // date without year
      "1/1/2024/5:12/0:12.5:1000:50",  // date with a fourth part
      "1/1/2024:12/0:1"
      "e39:1000:50",  // beyond a float
      "garbage",
      "",
  };
  for (const char* line : lines) {
    LogReading reading;
    EXPECT_FALSE(ParseLogLine(line, &reading)) << line;
  }
}

TEST(HistoryLog, CalendarRoundTrips) {
  for (int64_t day = DaysFromCivil(1600, 1, 1); day <= DaysFromCivil(2400, 12, 31); day += 7) {
    report::CivilDate date = report::CivilFromDays(day);
    ASSERT_EQ(DaysFromCivil(date.Year, date.Month, date.Day), day);
  }
  EXPECT_EQ(DaysFromCivil(1970, 1, 1), 0);
  EXPECT_EQ(DaysFromCivil(2000, 3, 1) - DaysFromCivil(2000, 2, 28), 2);
}

}  // namespace
