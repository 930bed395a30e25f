#include "report/history_summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "report/chart_points.h"

namespace {

using report::LogReading;
using report::TendencyClass;

std::vector<LogReading> Readings(std::initializer_list<std::pair<int64_t, float>> minutePressure) {
  std::vector<LogReading> readings;
  for (auto [minute, pressure] : minutePressure) {
    LogReading reading;
    reading.Minute = minute;
    reading.Pressure = pressure;
    reading.Temperature = static_cast<float>(minute % 7);
    reading.Humidity = 50;
    readings.push_back(reading);
  }
  return readings;
}

TEST(HistorySummary, ChartTimesNeverGoBackAndRangesCountBackFromTheNewest) {
  auto readings = Readings({{100, 1}, {160, 1}, {130, 1}, {170, 1}, {1600, 1}, {1700, 1}});
  std::vector<int64_t> chart = report::ChartMinutes(readings);
  EXPECT_EQ(chart, (std::vector<int64_t>{100, 160, 160, 170, 1600, 1700}));

  report::HistoryRange day = report::MakeRange(chart, 1440);
  EXPECT_EQ(day.First, 4u);  // 1700 - 1440 = 260: only readings after it
  EXPECT_EQ(day.Start, 1600);
  EXPECT_EQ(day.End, 1700);
  report::HistoryRange all = report::MakeRange(chart, 0);
  EXPECT_EQ(all.First, 0u);
  EXPECT_EQ(all.Start, 100);
}

TEST(HistorySummary, DaysGoByEachReadingsOwnDate) {
  // Day 0 twice, with a reading of day 1 between them (a clock set back over midnight).
  auto readings = Readings({{600, 1010.0f}, {1500, 1000.5f}, {1430, 1013.5f}, {2000, 990.0f}});
  std::vector<int64_t> chart = report::ChartMinutes(readings);
  auto days = report::SummarizeDays(readings, report::MakeRange(chart, 0));
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[0].Day, 0);
  EXPECT_EQ(days[0].Count, 2);
  EXPECT_EQ(days[0].Pressure.Min, 1010.0f);
  EXPECT_EQ(days[0].Pressure.Max, 1013.5f);
  EXPECT_DOUBLE_EQ(days[0].Pressure.Mean(days[0].Count), 1011.75);
  EXPECT_EQ(days[1].Count, 2);
  EXPECT_EQ(days[1].Pressure.Min, 990.0f);
}

TEST(HistorySummary, TendencyClassesPerThreeHours) {
  struct Case {
    int tenths;
    TendencyClass expected;
  };
  const Case cases[] = {
      {0, TendencyClass::Steady},           {1, TendencyClass::RisingSlowly},
      {15, TendencyClass::RisingSlowly},    {16, TendencyClass::Rising},
      {35, TendencyClass::Rising},          {36, TendencyClass::RisingQuickly},
      {-1, TendencyClass::FallingSlowly},   {-15, TendencyClass::FallingSlowly},
      {-16, TendencyClass::Falling},        {-35, TendencyClass::Falling},
      {-36, TendencyClass::FallingQuickly}, {-120, TendencyClass::FallingQuickly},
  };
  for (const Case& c : cases) EXPECT_EQ(report::ClassifyTendency(c.tenths), c.expected) << c.tenths;
}

TEST(HistorySummary, TendencyComparesWithTheReadingNearestThreeHoursBefore) {
  // Target 810: the reading at 815 is nearer than the one at 800. 1013.3 - 1014.1 in float
  // arithmetic must still come out as whole tenths.
  auto readings = Readings({{0, 1020}, {800, 1030}, {815, 1014.1f}, {990, 1013.3f}});
  auto tendency = report::ComputeTendency(readings, report::ChartMinutes(readings));
  EXPECT_EQ(tendency.Class, TendencyClass::FallingSlowly);
  EXPECT_EQ(tendency.DeltaTenths, -8);
  EXPECT_EQ(tendency.Minutes, 175);

  auto late = Readings({{0, 1020}, {1000, 1013}});  // nothing within 30 min of 3 h before
  EXPECT_EQ(report::ComputeTendency(late, report::ChartMinutes(late)).Class,
            TendencyClass::Unknown);
  auto one = Readings({{0, 1020}});
  EXPECT_EQ(report::ComputeTendency(one, report::ChartMinutes(one)).Class, TendencyClass::Unknown);
}

// A year of one reading a minute: at most two points a column, ascending, and every column's
// extremes survive.
TEST(ChartPoints, ThinsToColumnsKeepingEachColumnsExtremes) {
  std::vector<LogReading> readings;
  for (int64_t m = 0; m < 525600; ++m) {
    LogReading r;
    r.Minute = m;
    r.Temperature = static_cast<float>((m * 7919) % 1000) / 10;
    r.Pressure = 1000 + static_cast<float>(m % 500) / 10;
    r.Humidity = m == 300000 ? 100.0f : 50.0f;
    readings.push_back(r);
  }
  readings[123456].Temperature = -40.5f;  // a lone dip
  std::vector<int64_t> chart = report::ChartMinutes(readings);
  report::HistoryRange range = report::MakeRange(chart, 0);
  report::ChartPoints points = report::ReduceForChart(readings, chart, range, 2000);
  ASSERT_EQ(points.Minute.size(), 4000u);
  for (size_t i = 1; i < points.Minute.size(); ++i)
    ASSERT_LE(points.Minute[i - 1], points.Minute[i]);
  auto has = [](const std::vector<float>& v, float x) {
    return std::find(v.begin(), v.end(), x) != v.end();
  };
  EXPECT_TRUE(has(points.Temperature, -40.5f));
  EXPECT_TRUE(has(points.Humidity, 100.0f));
  auto maxOf = [](const std::vector<float>& v) { return *std::max_element(v.begin(), v.end()); };
  std::vector<float> pressures;
  for (const LogReading& r : readings) pressures.push_back(r.Pressure);
  EXPECT_EQ(maxOf(points.Pressure), maxOf(pressures));
  EXPECT_EQ(maxOf(points.Temperature), 99.9f);

  // Few enough readings come whole.
  report::HistoryRange day = report::MakeRange(chart, 1440);
  report::ChartPoints dayPoints = report::ReduceForChart(readings, chart, day, 2000);
  EXPECT_EQ(dayPoints.Minute.size(), 1440u);
  EXPECT_EQ(dayPoints.Minute.front(), 525600 - 1440);
}

TEST(ChartPoints, BreaksTheLineWhereTheLogPauses) {
  // Readings every 10 minutes, then a pause of 2 hours, then a step of 40 minutes.
  auto readings = Readings({{0, 1}, {10, 1}, {20, 1}, {30, 1}, {150, 1}, {160, 1}, {200, 1}});
  std::vector<int64_t> chart = report::ChartMinutes(readings);
  EXPECT_EQ(report::TypicalStepMinutes(chart), 10);
  report::HistoryRange range = report::MakeRange(chart, 0);
  int64_t gap = report::GapMinutes(10, range, readings.size(), report::kChartColumns);
  EXPECT_EQ(gap, report::kShortestGapMinutes);
  EXPECT_EQ(report::GapMinutes(30, range, readings.size(), report::kChartColumns), 150);

  report::ChartPoints points = report::ReduceForChart(readings, chart, range, 2000);
  report::BreakAtGaps(&points, gap);
  EXPECT_EQ(points.Minute, (std::vector<int64_t>{0, 10, 20, 30, 90, 150, 160, 200}));
  for (size_t i = 0; i < points.Minute.size(); ++i)
    EXPECT_EQ(std::isnan(points.Pressure[i]), i == 4) << i;
}

}  // namespace
