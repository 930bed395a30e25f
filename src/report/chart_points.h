#pragma once
// The points a range's charts draw: every reading while they fit the screen, else for each pixel
// column its minimum and maximum, so peaks and dips survive the thinning.
#include <cstdint>
#include <vector>

#include "report/history_log.h"
#include "report/history_summary.h"

namespace report {

// Wider than most screens' chart area; a year of minutes gives 4000 points a range.
constexpr int kChartColumns = 2000;

struct ChartPoints {
  std::vector<int64_t> Minute;  // ascending chart times
  std::vector<float> Temperature, Pressure, Humidity;
};

// A range of up to 2 * columns readings comes whole. A longer one is cut into columns of equal
// time; a column with several readings gives two points, at its first and its last reading's
// time, carrying each quantity's minimum and maximum in the order they occurred.
ChartPoints ReduceForChart(const std::vector<LogReading>& readings,
                           const std::vector<int64_t>& chartMinutes, const HistoryRange& range,
                           int columns);

}  // namespace report
