#pragma once
// What the page shows of a log, gathered in one pass over the file: the hour-by-hour extremes
// of the whole log, every reading of the last weeks, whole-day, month and year figures, the
// latest reading and the pressure tendency. Memory grows with the hours the log spans, never
// with its lines.
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/file_reader.h"
#include "report/local_time.h"

namespace report {

constexpr int64_t kMinutesPerHour = 60;
constexpr int64_t kMinutesPerDay = 24 * kMinutesPerHour;

enum Quantity { kTemperature, kPressure, kHumidity, kDewPoint, kQuantities };

// One accepted reading: the log's own wall-clock time and real time; a dew point of NaN where
// humidity gives none.
struct Reading {
  int64_t Local = 0, Utc = 0;
  std::array<float, kQuantities> Value{};
};

// Lowest and highest value with the time each first happened (a minute of whichever clock the
// caller keeps), sum and count for the mean.
struct Extremes {
  float Min = 0, Max = 0;
  int64_t MinAt = 0, MaxAt = 0;
  double Sum = 0;
  int64_t Count = 0;
  void Add(float value, int64_t at);
  void Merge(const Extremes& other);
  double Mean() const { return Count > 0 ? Sum / static_cast<double>(Count) : NAN; }
};

// A calendar period (a local day, a month or a year); times of extremes in local minutes.
struct PeriodStats {
  int64_t Key = 0;  // days since 1/1/1970, or year * 12 + month - 1, or the year
  int64_t Count = 0;
  std::array<Extremes, kQuantities> Q{};
  int64_t FirstLocal = 0, LastLocal = 0;  // the earliest and latest reading of the period
  int64_t LastUtc = 0, LongestPause = 0;  // real minutes between readings, within a day
};

// One UTC hour of the charts: extremes and when (minutes into the hour) they happened.
struct HourBin {
  int64_t Hour = 0;  // UTC hours since 1/1/1970
  std::array<float, kQuantities> Min{}, Max{};
  std::array<uint8_t, kQuantities> MinAt{}, MaxAt{};
  uint8_t Present = 0;  // bit per quantity that had a value this hour
};

// The readings kept whole: those of the last kRawDays before the last readable line.
constexpr int64_t kRawDays = 31;
// A reading more than this after the last readable line, or this far from both lines around
// it, is out of order.
constexpr int64_t kAheadOfLastMinutes = 60;
constexpr int64_t kAwayFromNeighboursMinutes = kMinutesPerDay;

// Pressure change over three real hours; the earlier reading at most 30 minutes off.
constexpr int64_t kTendencyMinutes = 180;
constexpr int64_t kTendencyToleranceMinutes = 30;
struct Tendency {
  bool Known = false;
  int DeltaTenths = 0;  // latest minus the earlier pressure, in tenths of a hectopascal
  int64_t Minutes = 0;  // real time between the two readings
};

struct History {
  int64_t Readings = 0;    // accepted readings
  int64_t Unreadable = 0;  // lines that could not be read (blank lines are not counted)
  int64_t OutOfOrder = 0;  // readable lines dated out of order, skipped
  bool HasLatest = false;
  Reading Latest;                    // the last readable line of the file
  int64_t FirstUtc = 0, EndUtc = 0;  // earliest and latest real time among the readings
  int64_t TypicalStep = 0;           // the usual real minutes between readings (median step)
  std::vector<HourBin> Hours;        // ascending
  std::vector<Reading> Raw;          // the last kRawDays, ascending real time
  std::vector<PeriodStats> Days;     // ascending local days
  std::vector<std::array<int64_t, 2>> Offsets;  // [UTC minute, minutes ahead] from then on
  Tendency PressureTendency;
};

// Reads the log in pieces. False when it cannot be read (nothing is half made then).
bool ReadHistory(platform::FileReader* file, const OffsetRule& rule, History* history);
// The same for a log held in memory (tests, fuzzing).
History ReadHistoryText(std::string_view text, const OffsetRule& rule);

// Months and years from the days (keys: year * 12 + month - 1, and the year).
std::vector<PeriodStats> SummarizeMonths(const std::vector<PeriodStats>& days);
std::vector<PeriodStats> SummarizeYears(const std::vector<PeriodStats>& days);

// A day the log covers only in part: its first reading more than an hour after midnight, its
// last more than an hour before the next, or a pause of more than an hour inside it.
bool CoversPartOfDay(const PeriodStats& day);

// Pressure change classes per three hours, as in synoptic practice.
enum class TendencyClass {
  Steady,
  RisingSlowly,
  Rising,
  RisingQuickly,
  FallingSlowly,
  Falling,
  FallingQuickly
};
TendencyClass ClassifyTendency(int deltaTenths);

}  // namespace report
