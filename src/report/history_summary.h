#pragma once
// What the page shows of a log: the chart time of each reading, the ranges counted back from the
// newest reading, per-day figures, the pressure tendency and the latest reading.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "report/history_log.h"

namespace report {

constexpr int64_t kMinutesPerDay = 24 * 60;

// The chart needs times that never go backwards: each reading is drawn at the latest time seen
// so far in the file, so a repeated autumn hour or a clock set back draws at the moment the
// clock had already reached, and everything after it at its own time.
std::vector<int64_t> ChartMinutes(const std::vector<LogReading>& readings);

// A range is the readings whose chart time lies after End - SpanMinutes (0: the whole log), up
// to End, the newest chart time. Chart times ascend, so a range is a tail of the log.
struct HistoryRange {
  int64_t SpanMinutes = 0;
  size_t First = 0;  // index of its first reading
  int64_t Start = 0, End = 0;
};
HistoryRange MakeRange(const std::vector<int64_t>& chartMinutes, int64_t spanMinutes);

struct Extremes {
  float Min = 0, Max = 0;
  double Sum = 0;
  void Add(float value, bool first);
  double Mean(int64_t count) const { return Sum / static_cast<double>(count); }
};

// One calendar day (by the reading's own date) of a range.
struct DaySummary {
  int64_t Day = 0;  // days since 1/1/1970
  int64_t Count = 0;
  Extremes Temperature, Pressure, Humidity;
};
std::vector<DaySummary> SummarizeDays(const std::vector<LogReading>& readings,
                                      const HistoryRange& range);

// Pressure change over the last 3 hours, in the classes of synoptic practice (per 3 h):
// steady below 0.1 hPa, slowly 0.1 to 1.5, plain 1.6 to 3.5, quickly above 3.5.
enum class TendencyClass {
  Unknown,  // no reading about 3 hours before the latest
  Steady,
  RisingSlowly,
  Rising,
  RisingQuickly,
  FallingSlowly,
  Falling,
  FallingQuickly
};
struct PressureTendency {
  TendencyClass Class = TendencyClass::Unknown;
  int DeltaTenths = 0;  // latest minus the earlier pressure, in tenths of a hectopascal
  int64_t Minutes = 0;  // time between the two readings
};
constexpr int64_t kTendencyMinutes = 180;
// The earlier reading may be this far from exactly 3 hours before the latest.
constexpr int64_t kTendencyToleranceMinutes = 30;
PressureTendency ComputeTendency(const std::vector<LogReading>& readings,
                                 const std::vector<int64_t>& chartMinutes);
TendencyClass ClassifyTendency(int deltaTenths);

}  // namespace report
