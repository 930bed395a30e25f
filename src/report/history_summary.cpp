#include "report/history_summary.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace report {
namespace {

constexpr int kSteadyBelowTenths = 1;
constexpr int kSlowlyUpToTenths = 15;
constexpr int kPlainUpToTenths = 35;

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

std::vector<int64_t> ChartMinutes(const std::vector<LogReading>& readings) {
  std::vector<int64_t> minutes;
  minutes.reserve(readings.size());
  for (const LogReading& reading : readings)
    minutes.push_back(minutes.empty() ? reading.Minute : std::max(minutes.back(), reading.Minute));
  return minutes;
}

HistoryRange MakeRange(const std::vector<int64_t>& chartMinutes, int64_t spanMinutes) {
  HistoryRange range;
  range.SpanMinutes = spanMinutes;
  if (chartMinutes.empty()) return range;
  range.End = chartMinutes.back();
  if (spanMinutes > 0) {
    range.First = static_cast<size_t>(
        std::upper_bound(chartMinutes.begin(), chartMinutes.end(), range.End - spanMinutes) -
        chartMinutes.begin());
  }
  range.Start = chartMinutes[range.First];
  return range;
}

void Extremes::Add(float value, bool first) {
  if (first) {
    Min = Max = value;
    Sum = value;
    return;
  }
  Min = std::min(Min, value);
  Max = std::max(Max, value);
  Sum += value;
}

std::vector<DaySummary> SummarizeDays(const std::vector<LogReading>& readings,
                                      const HistoryRange& range) {
  std::vector<DaySummary> days;
  // Days mostly follow each other in the file; a clock set back revisits an earlier one.
  size_t current = 0;
  for (size_t i = range.First; i < readings.size(); ++i) {
    const LogReading& reading = readings[i];
    int64_t day = FloorDiv(reading.Minute, kMinutesPerDay);
    if (days.empty() || days[current].Day != day) {
      auto found = std::lower_bound(days.begin(), days.end(), day,
                                    [](const DaySummary& s, int64_t d) { return s.Day < d; });
      if (found == days.end() || found->Day != day) {
        DaySummary summary;
        summary.Day = day;
        found = days.insert(found, summary);
      }
      current = static_cast<size_t>(found - days.begin());
    }
    DaySummary& summary = days[current];
    bool first = summary.Count == 0;
    summary.Temperature.Add(reading.Temperature, first);
    summary.Pressure.Add(reading.Pressure, first);
    summary.Humidity.Add(reading.Humidity, first);
    ++summary.Count;
  }
  return days;
}

TendencyClass ClassifyTendency(int deltaTenths) {
  int size = std::abs(deltaTenths);
  if (size < kSteadyBelowTenths) return TendencyClass::Steady;
  bool rising = deltaTenths > 0;
  if (size <= kSlowlyUpToTenths)
    return rising ? TendencyClass::RisingSlowly : TendencyClass::FallingSlowly;
  if (size <= kPlainUpToTenths) return rising ? TendencyClass::Rising : TendencyClass::Falling;
  return rising ? TendencyClass::RisingQuickly : TendencyClass::FallingQuickly;
}

PressureTendency ComputeTendency(const std::vector<LogReading>& readings,
                                 const std::vector<int64_t>& chartMinutes) {
  PressureTendency tendency;
  if (readings.size() < 2) return tendency;
  size_t latest = readings.size() - 1;
  int64_t target = chartMinutes[latest] - kTendencyMinutes;
  // The reading nearest to the target among the two around it.
  size_t after = static_cast<size_t>(
      std::lower_bound(chartMinutes.begin(), chartMinutes.begin() + latest, target) -
      chartMinutes.begin());
  size_t best = latest;
  int64_t bestDistance = kTendencyToleranceMinutes + 1;
  for (size_t candidate : {after - 1, after}) {
    // after - 1 wraps to a huge index when after is 0, and fails this test too.
    if (candidate >= latest) continue;
    int64_t distance = std::llabs(chartMinutes[candidate] - target);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = candidate;
    }
  }
  if (best == latest) return tendency;
  // Readings carry one decimal: the difference in whole tenths.
  double delta = static_cast<double>(readings[latest].Pressure) - readings[best].Pressure;
  tendency.DeltaTenths = static_cast<int>(std::lround(delta * 10));
  tendency.Minutes = chartMinutes[latest] - chartMinutes[best];
  tendency.Class = ClassifyTendency(tendency.DeltaTenths);
  return tendency;
}

}  // namespace report
