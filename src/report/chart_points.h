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
  std::vector<int64_t> Minute;                         // ascending chart times
  std::vector<float> Temperature, Pressure, Humidity;  // NaN: a break in the line
};

// A range of up to 2 * columns readings comes whole. A longer one is cut into columns of equal
// time; a column with several readings gives two points, at its first and its last reading's
// time, carrying each quantity's minimum and maximum in the order they occurred.
ChartPoints ReduceForChart(const std::vector<LogReading>& readings,
                           const std::vector<int64_t>& chartMinutes, const HistoryRange& range,
                           int columns);

// The usual time between readings: the median of the steps forward in the log (0 without any).
int64_t TypicalStepMinutes(const std::vector<int64_t>& chartMinutes);

// A pause in the log longer than this breaks the line instead of bridging it: at least an
// hour, five usual steps, and two columns of a thinned range (whose points stand a column apart).
constexpr int64_t kShortestGapMinutes = 60;
int64_t GapMinutes(int64_t typicalStep, const HistoryRange& range, size_t readings, int columns);

// Puts a point without values (NaN) halfway into every pause longer than gapMinutes.
void BreakAtGaps(ChartPoints* points, int64_t gapMinutes);

}  // namespace report
