#include "report/chart_points.h"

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

}  // namespace report
