#include "report/chart_points.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace report {
namespace {

// Where a quantity's minimum and maximum fell within one column.
struct ColumnExtremes {
  float Min = 0, Max = 0;
  size_t MinAt = 0, MaxAt = 0;
  void Start(float value, size_t at) {
    Min = Max = value;
    MinAt = MaxAt = at;
  }
  void Add(float value, size_t at) {
    if (value < Min) {
      Min = value;
      MinAt = at;
    }
    if (value > Max) {
      Max = value;
      MaxAt = at;
    }
  }
  float FirstValue() const { return MinAt <= MaxAt ? Min : Max; }
  float SecondValue() const { return MinAt <= MaxAt ? Max : Min; }
};

void AppendReading(ChartPoints* points, int64_t minute, const LogReading& reading) {
  points->Minute.push_back(minute);
  points->Temperature.push_back(reading.Temperature);
  points->Pressure.push_back(reading.Pressure);
  points->Humidity.push_back(reading.Humidity);
}

void Reserve(ChartPoints* points, size_t count) {
  points->Minute.reserve(count);
  points->Temperature.reserve(count);
  points->Pressure.reserve(count);
  points->Humidity.reserve(count);
}

}  // namespace

ChartPoints ReduceForChart(const std::vector<LogReading>& readings,
                           const std::vector<int64_t>& chartMinutes, const HistoryRange& range,
                           int columns) {
  ChartPoints points;
  size_t count = readings.size() - range.First;
  if (readings.empty()) return points;
  if (columns < 1 || count <= 2 * static_cast<size_t>(columns)) {
    Reserve(&points, count);
    for (size_t i = range.First; i < readings.size(); ++i)
      AppendReading(&points, chartMinutes[i], readings[i]);
    return points;
  }
  Reserve(&points, 2 * static_cast<size_t>(columns));
  int64_t width = range.End - range.Start + 1;
  size_t i = range.First;
  while (i < readings.size()) {
    int64_t column = (chartMinutes[i] - range.Start) * columns / width;
    size_t first = i;
    ColumnExtremes t, p, h;
    t.Start(readings[i].Temperature, i);
    p.Start(readings[i].Pressure, i);
    h.Start(readings[i].Humidity, i);
    for (++i; i < readings.size() && (chartMinutes[i] - range.Start) * columns / width == column;
         ++i) {
      t.Add(readings[i].Temperature, i);
      p.Add(readings[i].Pressure, i);
      h.Add(readings[i].Humidity, i);
    }
    size_t last = i - 1;
    if (first == last) {
      AppendReading(&points, chartMinutes[first], readings[first]);
      continue;
    }
    points.Minute.push_back(chartMinutes[first]);
    points.Temperature.push_back(t.FirstValue());
    points.Pressure.push_back(p.FirstValue());
    points.Humidity.push_back(h.FirstValue());
    points.Minute.push_back(chartMinutes[last]);
    points.Temperature.push_back(t.SecondValue());
    points.Pressure.push_back(p.SecondValue());
    points.Humidity.push_back(h.SecondValue());
  }
  return points;
}

int64_t TypicalStepMinutes(const std::vector<int64_t>& chartMinutes) {
  std::vector<int64_t> steps;
  for (size_t i = 1; i < chartMinutes.size(); ++i)
    if (chartMinutes[i] > chartMinutes[i - 1])
      steps.push_back(chartMinutes[i] - chartMinutes[i - 1]);
  if (steps.empty()) return 0;
  auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
  std::nth_element(steps.begin(), middle, steps.end());
  return *middle;
}

int64_t GapMinutes(int64_t typicalStep, const HistoryRange& range, size_t readings, int columns) {
  int64_t gap = std::max(kShortestGapMinutes, 5 * typicalStep);
  size_t count = readings - range.First;
  if (columns > 0 && count > 2 * static_cast<size_t>(columns))
    gap = std::max(gap, 2 * ((range.End - range.Start) / columns + 1));
  return gap;
}

void BreakAtGaps(ChartPoints* points, int64_t gapMinutes) {
  const float kBreak = std::numeric_limits<float>::quiet_NaN();
  ChartPoints broken;
  Reserve(&broken, points->Minute.size() + 16);
  for (size_t i = 0; i < points->Minute.size(); ++i) {
    if (i > 0 && points->Minute[i] - points->Minute[i - 1] > gapMinutes) {
      broken.Minute.push_back(points->Minute[i - 1] +
                              (points->Minute[i] - points->Minute[i - 1]) / 2);
      broken.Temperature.push_back(kBreak);
      broken.Pressure.push_back(kBreak);
      broken.Humidity.push_back(kBreak);
    }
    broken.Minute.push_back(points->Minute[i]);
    broken.Temperature.push_back(points->Temperature[i]);
    broken.Pressure.push_back(points->Pressure[i]);
    broken.Humidity.push_back(points->Humidity[i]);
  }
  *points = std::move(broken);
}

}  // namespace report
