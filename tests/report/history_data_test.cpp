#include "report/history_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "measure/dew_point.h"
#include "report/history_log.h"
#include "report/local_time.h"

namespace {

using report::DaysFromCivil;
using report::History;
using report::ReadHistoryText;

int64_t MinuteOf(int year, int month, int day, int hour, int minute) {
  return DaysFromCivil(year, month, day) * 1440 + hour * 60 + minute;
}

// A made-up central European zone: UTC+1, and UTC+2 from 31/3/2024 1:00 UTC (2:00 local
// becomes 3:00) to 27/10/2024 1:00 UTC (3:00 local becomes 2:00 again).
int64_t CentralEurope(int64_t utc) {
  return utc >= MinuteOf(2024, 3, 31, 1, 0) && utc < MinuteOf(2024, 10, 27, 1, 0) ? 120 : 60;
}
int64_t Utc(int64_t) {
  return 0;
}

std::string Line(int64_t local, double t, double p, double h) {
  int64_t day = local / 1440, minute = local % 1440;
  report::CivilDate d = report::CivilFromDays(day);
  char text[128];
  std::snprintf(text, sizeof text, "%d/%d/%d:%d/%d:%.1f:%.1f:%.1f\r\n", d.Day, d.Month, d.Year,
                static_cast<int>(minute / 60), static_cast<int>(minute % 60), t, p, h);
  return text;
}

// Local times every `step` minutes from `from` for `count` lines, the repeated autumn hour walked
// twice as the clock does it.
std::string Lines(int64_t from, int step, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += Line(from + i * step, 10 + i % 7, 1000 + i % 5, 50);
  return text;
}

TEST(LocalTime, ClockChangesBecomeRealTime) {
  report::LocalTimeConverter converter(CentralEurope);
  int64_t min = INT64_MIN;
  // Winter and summer.
  EXPECT_EQ(converter.ToUtc(MinuteOf(2024, 1, 10, 12, 0), min), MinuteOf(2024, 1, 10, 11, 0));
  EXPECT_EQ(converter.ToUtc(MinuteOf(2024, 7, 10, 12, 0), min), MinuteOf(2024, 7, 10, 10, 0));
  // Spring: 1:55 and 3:00 local are five real minutes apart; 2:30 never happened and reads as
  // a clock not yet put forward.
  EXPECT_EQ(converter.ToUtc(MinuteOf(2024, 3, 31, 3, 0), min) -
                converter.ToUtc(MinuteOf(2024, 3, 31, 1, 55), min),
            5);
  EXPECT_EQ(converter.ToUtc(MinuteOf(2024, 3, 31, 2, 30), min), MinuteOf(2024, 3, 31, 1, 30));
  // Autumn: 2:00 to 2:59 local happen twice; line order tells which.
  int64_t first = converter.ToUtc(MinuteOf(2024, 10, 27, 2, 50), MinuteOf(2024, 10, 27, 0, 45));
  EXPECT_EQ(first, MinuteOf(2024, 10, 27, 0, 50));
  int64_t second = converter.ToUtc(MinuteOf(2024, 10, 27, 2, 5), first);
  EXPECT_EQ(second, MinuteOf(2024, 10, 27, 1, 5));
  EXPECT_EQ(converter.ToUtc(MinuteOf(2024, 10, 27, 2, 10), second), MinuteOf(2024, 10, 27, 1, 10));
  EXPECT_EQ(converter.ToUtc(MinuteOf(2024, 10, 27, 3, 0), second), MinuteOf(2024, 10, 27, 2, 0));
}

TEST(HistoryData, ClockChangesNeitherBreakNorStackTheReadings) {
  // Five-minute readings through both changes: real time advances by five minutes at each.
  for (int64_t from : {MinuteOf(2024, 3, 30, 22, 0), MinuteOf(2024, 10, 26, 22, 0)}) {
    std::string text;
    report::LocalTimeConverter clock(CentralEurope);
    // The local times a clock shows every five real minutes.
    int64_t utc = clock.ToUtc(from, INT64_MIN);
    for (int i = 0; i < 12 * 8; ++i, utc += 5) text += Line(utc + CentralEurope(utc), 10, 1000, 50);
    History history = ReadHistoryText(text, CentralEurope);
    ASSERT_EQ(history.Readings, 96);
    EXPECT_EQ(history.OutOfOrder, 0);
    EXPECT_EQ(history.TypicalStep, 5);
    ASSERT_EQ(history.Raw.size(), 96u);
    for (size_t i = 1; i < history.Raw.size(); ++i)
      ASSERT_EQ(history.Raw[i].Utc - history.Raw[i - 1].Utc, 5) << i;
    EXPECT_EQ(history.Offsets.size(), 2u);
    EXPECT_EQ(history.EndUtc - history.FirstUtc, 95 * 5);
  }
}

TEST(HistoryData, OutOfOrderLinesAreSkippedAndCounted) {
  int64_t start = MinuteOf(2024, 5, 1, 0, 0);
  std::string text = Lines(start, 60, 48);
  text += Line(MinuteOf(2094, 5, 1, 0, 0), 99, 999, 99);  // far ahead of the last line
  text += Lines(start + 48 * 60, 60, 10);
  text += Line(MinuteOf(2010, 1, 1, 0, 0), 99, 999, 99);  // a day from both neighbours
  text += Lines(start + 58 * 60, 60, 10);
  text += Line(start + 68 * 60 + 30, 1, 1, 1);  // half an hour on: kept
  text += Line(start + 67 * 60 + 45, 1, 1, 1);  // the last readable line
  text += "garbage\r\n\r\n";
  History history = ReadHistoryText(text, Utc);
  EXPECT_EQ(history.OutOfOrder, 2);
  EXPECT_EQ(history.Unreadable, 1);
  EXPECT_EQ(history.Readings, 70);
  EXPECT_EQ(history.FirstUtc, start);
  EXPECT_EQ(history.EndUtc, start + 68 * 60 + 30);
  EXPECT_EQ(history.Latest.Local, start + 67 * 60 + 45) << "the last readable line is the latest";
  EXPECT_EQ(history.Days.size(), 3u);

  // After a pause of days the readings on both sides are kept: only a lone line is astray.
  std::string paused = Lines(start, 60, 5) + Lines(start + 10 * 1440, 60, 5);
  EXPECT_EQ(ReadHistoryText(paused, Utc).OutOfOrder, 0);
  EXPECT_EQ(ReadHistoryText(paused, Utc).Readings, 10);
}

TEST(HistoryData, TendencyUsesThreeRealHours) {
  // Readings every ten minutes across the autumn change: 3 real hours before 4:00 local
  // (2:00 UTC) is 2:00 local of the first pass (0:00 UTC), not of the second.
  std::string text;
  report::LocalTimeConverter clock(CentralEurope);
  int64_t utc = MinuteOf(2024, 10, 26, 22, 0);
  for (int i = 0; utc <= MinuteOf(2024, 10, 27, 2, 0); ++i, utc += 10)
    text += Line(utc + CentralEurope(utc), 10, 1000 + (i < 12 ? 0 : i - 12) * 0.1, 50);
  History history = ReadHistoryText(text, CentralEurope);
  ASSERT_TRUE(history.PressureTendency.Known);
  EXPECT_EQ(history.PressureTendency.Minutes, 180);
  EXPECT_EQ(history.PressureTendency.DeltaTenths, 12);
  EXPECT_EQ(report::ClassifyTendency(12), report::TendencyClass::RisingSlowly);

  History lone = ReadHistoryText(Line(MinuteOf(2024, 1, 1, 0, 0), 1, 2, 3), Utc);
  EXPECT_EQ(lone.Readings, 1);
  EXPECT_FALSE(lone.PressureTendency.Known);
}

TEST(HistoryData, TendencyClassesPerThreeHours) {
  using report::TendencyClass;
  const std::pair<int, TendencyClass> cases[] = {
      {0, TendencyClass::Steady},           {1, TendencyClass::RisingSlowly},
      {15, TendencyClass::RisingSlowly},    {16, TendencyClass::Rising},
      {35, TendencyClass::Rising},          {36, TendencyClass::RisingQuickly},
      {-1, TendencyClass::FallingSlowly},   {-16, TendencyClass::Falling},
      {-36, TendencyClass::FallingQuickly},
  };
  for (auto [tenths, expected] : cases)
    EXPECT_EQ(report::ClassifyTendency(tenths), expected) << tenths;
}

TEST(HistoryData, DaysAreWholeCalendarDaysMarkedWhenCoveredInPart) {
  int64_t start = MinuteOf(2024, 5, 1, 12, 0);
  // 1/5 from noon, 2/5 whole, 3/5 with a three-hour pause, 4/5 until 6:00.
  std::string text = Lines(start, 10, 6 * 24 * 2);
  History all = ReadHistoryText(text, Utc);
  ASSERT_EQ(all.Days.size(), 3u);
  EXPECT_TRUE(report::CoversPartOfDay(all.Days[0]));
  EXPECT_FALSE(report::CoversPartOfDay(all.Days[1]));
  EXPECT_EQ(all.Days[1].Count, 144);
  EXPECT_EQ(all.Days[1].Q[report::kTemperature].Min, 10);
  EXPECT_EQ(all.Days[1].Q[report::kTemperature].Max, 16);

  std::string paused =
      Lines(MinuteOf(2024, 5, 3, 0, 0), 10, 60) + Lines(MinuteOf(2024, 5, 3, 13, 0), 10, 66);
  EXPECT_TRUE(report::CoversPartOfDay(ReadHistoryText(paused, Utc).Days[0]));

  auto months = report::SummarizeMonths(all.Days);
  ASSERT_EQ(months.size(), 1u);
  EXPECT_EQ(months[0].Key, 2024 * 12 + 4);
  EXPECT_EQ(months[0].Count, 288);
  EXPECT_EQ(months[0].Q[report::kTemperature].MinAt, start) << "the first time it happened";
  EXPECT_EQ(months[0].Q[report::kTemperature].MaxAt, start + 60);
}

TEST(HistoryData, MemoryFollowsHoursNotLinesAndPiecesJoin) {
  // Over a mebibyte of one-minute lines: lines cross the reader's piece boundaries.
  int64_t start = MinuteOf(2024, 1, 1, 0, 0);
  std::string text = Lines(start, 1, 60 * 24 * 40);
  ASSERT_GT(text.size(), size_t{1} << 20);
  History history = ReadHistoryText(text, Utc);
  EXPECT_EQ(history.Readings, 60 * 24 * 40);
  EXPECT_EQ(history.Unreadable, 0);
  EXPECT_EQ(history.Hours.size(), 24u * 40);
  EXPECT_EQ(history.Raw.size(), 60u * 24 * 31) << "only the last 31 days whole";
  EXPECT_EQ(history.Hours[5].Min[report::kTemperature], 10);
  EXPECT_EQ(history.Hours[5].Max[report::kTemperature], 16);

  // A cut-off last line and an overlong one are unreadable; blank lines are not counted.
  History cut = ReadHistoryText(Lines(start, 1, 3) + std::string(5000, 'x') + "\n  \r\n" +
                                    Line(start + 9, 1, 1, 1).substr(0, 10),
                                Utc);
  EXPECT_EQ(cut.Readings, 3);
  EXPECT_EQ(cut.Unreadable, 2);
}

TEST(DewPoint, MagnusFormula) {
  EXPECT_NEAR(DewPoint(20, 50), 9.26, 0.01);
  EXPECT_NEAR(DewPoint(0, 100), 0, 1e-5);
  EXPECT_NEAR(DewPoint(-10, 80), -12.80, 0.01);
  EXPECT_NEAR(DewPoint(30, 90), 28.2, 0.05);
  EXPECT_TRUE(std::isnan(DewPoint(20, 0)));
  EXPECT_TRUE(std::isnan(DewPoint(20, 101)));
}

}  // namespace
