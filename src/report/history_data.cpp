#include "report/history_data.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>

#include "measure/dew_point.h"
#include "report/history_log.h"

namespace report {
namespace {

constexpr int64_t kChunkBytes = 1 << 20;
constexpr int64_t kTailBlockBytes = 64 * 1024;
// No line of the log comes near this; a longer one is unreadable and is not kept whole.
constexpr size_t kLongestLine = 4096;
// Steps up to a day are counted one by one for the median; longer ones together.
constexpr int64_t kLongestCountedStep = kMinutesPerDay;
constexpr int kSteadyBelowTenths = 1;
constexpr int kSlowlyUpToTenths = 15;
constexpr int kPlainUpToTenths = 35;

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

bool IsBlank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

std::string_view WithoutReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

class TextFile : public platform::FileReader {
 public:
  explicit TextFile(std::string_view text) : text_(text) {}
  int64_t Size() override { return static_cast<int64_t>(text_.size()); }
  int64_t ReadAt(int64_t offset, char* buffer, int64_t size) override {
    if (offset >= Size()) return 0;
    size_t count = std::min(static_cast<size_t>(size), text_.size() - static_cast<size_t>(offset));
    std::copy_n(text_.data() + offset, count, buffer);
    return static_cast<int64_t>(count);
  }

 private:
  std::string_view text_;
};

bool ReadFully(platform::FileReader* file, int64_t offset, std::string* block) {
  size_t done = 0;
  while (done < block->size()) {
    int64_t got = file->ReadAt(offset + static_cast<int64_t>(done), block->data() + done,
                               static_cast<int64_t>(block->size() - done));
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

// The last line of the first size bytes that ends with a line end and can be read, found by
// reading backwards from the end. False on a read error; *found false when there is none.
bool FindLastReadable(platform::FileReader* file, int64_t size, LogReading* last, bool* found) {
  *found = false;
  bool seenLineEnd = false;
  std::string carry;  // the end of a line whose start lies further back, with its line end
  for (int64_t position = size; position > 0;) {
    int64_t start = std::max<int64_t>(0, position - kTailBlockBytes);
    std::string text(static_cast<size_t>(position - start), '\0');
    if (!ReadFully(file, start, &text)) return false;
    position = start;
    if (!seenLineEnd) {
      size_t newline = text.rfind('\n');
      if (newline == std::string::npos) continue;  // still in a last line without its end
      seenLineEnd = true;
      text.resize(newline + 1);
    }
    text += carry;
    carry.clear();
    for (size_t end = text.size();;) {
      size_t lineEnd = end - 1;
      size_t before = lineEnd == 0 ? std::string::npos : text.rfind('\n', lineEnd - 1);
      if (before == std::string::npos && start > 0) {
        carry = end <= kLongestLine ? text.substr(0, end) : std::string("\x01\n");
        break;
      }
      size_t lineStart = before == std::string::npos ? 0 : before + 1;
      std::string_view line =
          WithoutReturn(std::string_view(text).substr(lineStart, lineEnd - lineStart));
      if (ParseLogLine(line, last)) {
        *found = true;
        return true;
      }
      if (before == std::string::npos) break;
      end = before + 1;
    }
  }
  return true;
}

// The readings in file order, one line of look-ahead for the out-of-order rule.
class Gatherer {
 public:
  Gatherer(const OffsetRule& rule, History* history) : converter_(rule), history_(history) {}

  void SetReference(const LogReading& last, const OffsetRule& rule) {
    LocalTimeConverter converter(rule);
    hasReference_ = true;
    reference_ = converter.ToUtc(last.Minute, std::numeric_limits<int64_t>::min());
  }

  void Line(std::string_view line, bool ended) {
    line = WithoutReturn(line);
    if (IsBlank(line)) return;
    LogReading parsed;
    if (!ended || !ParseLogLine(line, &parsed)) {
      ++history_->Unreadable;
      return;
    }
    Reading reading;
    reading.Local = parsed.Minute;
    reading.Utc = converter_.ToUtc(
        parsed.Minute, hasPending_ ? pending_.Utc : std::numeric_limits<int64_t>::min());
    // The dew point carries one decimal, as the log's own figures do.
    reading.Value = {parsed.Temperature, parsed.Pressure, parsed.Humidity,
                     DewPointTenths(parsed.Temperature, parsed.Humidity)};
    if (hasPending_) {
      Judge(&reading);
      hasPrevious_ = true;
      previousUtc_ = pending_.Utc;
    }
    pending_ = reading;
    hasPending_ = true;
  }

  void Finish();

 private:
  void Judge(const Reading* next) {
    const Reading& current = pending_;
    bool ahead = hasReference_ && current.Utc > reference_ + kAheadOfLastMinutes;
    bool stray = hasPrevious_ && next &&
                 std::llabs(current.Utc - previousUtc_) > kAwayFromNeighboursMinutes &&
                 std::llabs(current.Utc - next->Utc) > kAwayFromNeighboursMinutes;
    if (ahead || stray)
      ++history_->OutOfOrder;
    else
      Accept(current);
  }
  void Accept(const Reading& reading);
  HourBin& BinOf(int64_t hour);
  PeriodStats& DayOf(int64_t day);
  void Summarize();

  LocalTimeConverter converter_;
  History* history_;
  bool hasReference_ = false;
  int64_t reference_ = 0;
  bool hasPending_ = false, hasPrevious_ = false;
  Reading pending_;
  int64_t previousUtc_ = 0;
  bool hasAccepted_ = false;
  int64_t lastAcceptedUtc_ = 0;
  int64_t lastOffset_ = 0;
  size_t binAt_ = 0, dayAt_ = 0;
  std::vector<int64_t> stepCounts_ = std::vector<int64_t>(kLongestCountedStep + 2, 0);
};

HourBin& Gatherer::BinOf(int64_t hour) {
  std::vector<HourBin>& bins = history_->Hours;
  if (binAt_ < bins.size() && bins[binAt_].Hour == hour) return bins[binAt_];
  if (bins.empty() || bins.back().Hour < hour) {
    bins.emplace_back();
    bins.back().Hour = hour;
    binAt_ = bins.size() - 1;
    return bins.back();
  }
  auto found = std::lower_bound(bins.begin(), bins.end(), hour,
                                [](const HourBin& b, int64_t h) { return b.Hour < h; });
  if (found == bins.end() || found->Hour != hour) {
    HourBin bin;
    bin.Hour = hour;
    found = bins.insert(found, bin);
  }
  binAt_ = static_cast<size_t>(found - bins.begin());
  return *found;
}

PeriodStats& Gatherer::DayOf(int64_t day) {
  std::vector<PeriodStats>& days = history_->Days;
  if (dayAt_ < days.size() && days[dayAt_].Key == day) return days[dayAt_];
  auto found = std::lower_bound(days.begin(), days.end(), day,
                                [](const PeriodStats& s, int64_t d) { return s.Key < d; });
  if (found == days.end() || found->Key != day) {
    PeriodStats stats;
    stats.Key = day;
    found = days.insert(found, stats);
  }
  dayAt_ = static_cast<size_t>(found - days.begin());
  return *found;
}

void Gatherer::Accept(const Reading& reading) {
  History& h = *history_;
  if (h.Readings == 0) {
    h.FirstUtc = h.EndUtc = reading.Utc;
  } else {
    h.FirstUtc = std::min(h.FirstUtc, reading.Utc);
    h.EndUtc = std::max(h.EndUtc, reading.Utc);
  }
  ++h.Readings;
  h.HasLatest = true;
  h.Latest = reading;
  if (hasAccepted_ && reading.Utc > lastAcceptedUtc_)
    ++stepCounts_[static_cast<size_t>(
        std::min(reading.Utc - lastAcceptedUtc_, kLongestCountedStep + 1))];
  int64_t offset = reading.Local - reading.Utc;
  if (!hasAccepted_ || offset != lastOffset_) h.Offsets.push_back({reading.Utc, offset});
  lastOffset_ = offset;
  hasAccepted_ = true;
  lastAcceptedUtc_ = reading.Utc;

  int64_t hour = FloorDiv(reading.Utc, kMinutesPerHour);
  HourBin& bin = BinOf(hour);
  auto minute = static_cast<uint8_t>(reading.Utc - hour * kMinutesPerHour);
  for (int q = 0; q < kQuantities; ++q) {
    float value = reading.Value[q];
    if (std::isnan(value)) continue;
    if (!(bin.Present & (1u << q))) {
      bin.Present = static_cast<uint8_t>(bin.Present | (1u << q));
      bin.Min[q] = bin.Max[q] = value;
      bin.MinAt[q] = bin.MaxAt[q] = minute;
      continue;
    }
    // Strictly lower or higher: of equal values the earliest in the file stays.
    if (value < bin.Min[q]) {
      bin.Min[q] = value;
      bin.MinAt[q] = minute;
    }
    if (value > bin.Max[q]) {
      bin.Max[q] = value;
      bin.MaxAt[q] = minute;
    }
  }

  PeriodStats& day = DayOf(FloorDiv(reading.Local, kMinutesPerDay));
  if (day.Count == 0) {
    day.FirstLocal = day.LastLocal = reading.Local;
    day.LastUtc = reading.Utc;
  } else {
    day.FirstLocal = std::min(day.FirstLocal, reading.Local);
    day.LastLocal = std::max(day.LastLocal, reading.Local);
    if (reading.Utc > day.LastUtc) {
      day.LongestPause = std::max(day.LongestPause, reading.Utc - day.LastUtc);
      day.LastUtc = reading.Utc;
    }
  }
  ++day.Count;
  for (int q = 0; q < kQuantities; ++q)
    if (!std::isnan(reading.Value[q])) day.Q[q].Add(reading.Value[q], reading.Local);

  if (hasReference_ && reading.Utc > reference_ - kRawDays * kMinutesPerDay)
    h.Raw.push_back(reading);
}

void Gatherer::Finish() {
  if (hasPending_) Judge(nullptr);
  Summarize();
}

void Gatherer::Summarize() {
  History& h = *history_;
  std::stable_sort(h.Raw.begin(), h.Raw.end(),
                   [](const Reading& a, const Reading& b) { return a.Utc < b.Utc; });
  // Offsets as seen in file order, put in real-time order without repeats.
  std::stable_sort(h.Offsets.begin(), h.Offsets.end(),
                   [](const auto& a, const auto& b) { return a[0] < b[0]; });
  std::vector<std::array<int64_t, 2>> offsets;
  for (const auto& offset : h.Offsets)
    if (offsets.empty() || offsets.back()[1] != offset[1]) offsets.push_back(offset);
  h.Offsets = std::move(offsets);

  int64_t steps = 0;
  for (int64_t count : stepCounts_) steps += count;
  for (size_t step = 0, seen = 0; step < stepCounts_.size(); ++step) {
    seen += static_cast<size_t>(stepCounts_[step]);
    if (steps > 0 && seen * 2 > static_cast<size_t>(steps)) {
      h.TypicalStep = static_cast<int64_t>(step);
      break;
    }
  }

  if (!h.HasLatest) return;
  // The reading nearest to three hours before the latest, among those before it.
  int64_t target = h.Latest.Utc - kTendencyMinutes;
  auto after = std::lower_bound(h.Raw.begin(), h.Raw.end(), target,
                                [](const Reading& r, int64_t t) { return r.Utc < t; });
  const Reading* best = nullptr;
  int64_t bestDistance = kTendencyToleranceMinutes + 1;
  for (auto it : {after - (after == h.Raw.begin() ? 0 : 1), after}) {
    if (it == h.Raw.end() || it->Utc >= h.Latest.Utc) continue;
    int64_t distance = std::llabs(it->Utc - target);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = &*it;
    }
  }
  if (best == nullptr) return;
  double delta = static_cast<double>(h.Latest.Value[kPressure]) - best->Value[kPressure];
  h.PressureTendency.Known = true;
  h.PressureTendency.DeltaTenths = static_cast<int>(std::lround(delta * 10));
  h.PressureTendency.Minutes = h.Latest.Utc - best->Utc;
}

PeriodStats Combine(int64_t key, const PeriodStats& into, const PeriodStats& day) {
  PeriodStats result = into;
  result.Key = key;
  if (result.Count == 0) {
    result.FirstLocal = day.FirstLocal;
    result.LastLocal = day.LastLocal;
  }
  result.FirstLocal = std::min(result.FirstLocal, day.FirstLocal);
  result.LastLocal = std::max(result.LastLocal, day.LastLocal);
  result.Count += day.Count;
  for (int q = 0; q < kQuantities; ++q) result.Q[q].Merge(day.Q[q]);
  return result;
}

template <typename KeyOf>
std::vector<PeriodStats> Summarize(const std::vector<PeriodStats>& days, KeyOf keyOf) {
  std::vector<PeriodStats> periods;
  for (const PeriodStats& day : days) {
    int64_t key = keyOf(CivilFromDays(day.Key));
    if (periods.empty() || periods.back().Key != key) periods.push_back(PeriodStats{});
    periods.back() = Combine(key, periods.back(), day);
  }
  return periods;
}

}  // namespace

void Extremes::Add(float value, int64_t at) {
  if (Count == 0) {
    Min = Max = value;
    MinAt = MaxAt = at;
  } else {
    if (value < Min) {
      Min = value;
      MinAt = at;
    }
    if (value > Max) {
      Max = value;
      MaxAt = at;
    }
  }
  Sum += value;
  ++Count;
}

void Extremes::Merge(const Extremes& other) {
  if (other.Count == 0) return;
  if (Count == 0) {
    *this = other;
    return;
  }
  if (other.Min < Min) {
    Min = other.Min;
    MinAt = other.MinAt;
  }
  if (other.Max > Max) {
    Max = other.Max;
    MaxAt = other.MaxAt;
  }
  Sum += other.Sum;
  Count += other.Count;
}

bool ReadHistory(platform::FileReader* file, const OffsetRule& rule, History* history) {
  *history = History{};
  // The monitor may append while this runs: read what the file held when it started.
  int64_t size = file->Size();
  if (size < 0) return false;
  Gatherer gatherer(rule, history);
  LogReading last;
  bool found = false;
  if (!FindLastReadable(file, size, &last, &found)) return false;
  if (found) gatherer.SetReference(last, rule);

  std::string chunk;
  std::string carry;  // a line begun in the previous piece
  bool overlong = false;
  for (int64_t offset = 0; offset < size; offset += static_cast<int64_t>(chunk.size())) {
    chunk.resize(static_cast<size_t>(std::min(kChunkBytes, size - offset)));
    if (!ReadFully(file, offset, &chunk)) return false;
    std::string_view rest(chunk);
    for (size_t newline; (newline = rest.find('\n')) != std::string_view::npos;
         rest.remove_prefix(newline + 1)) {
      if (carry.empty() && !overlong) {
        gatherer.Line(rest.substr(0, newline), true);
        continue;
      }
      carry.append(rest.substr(0, std::min(newline, kLongestLine)));
      gatherer.Line(overlong ? std::string_view("\x01") : std::string_view(carry), true);
      carry.clear();
      overlong = false;
    }
    if (carry.size() + rest.size() > kLongestLine) {
      overlong = true;
      carry.clear();
    } else if (!overlong) {
      carry.append(rest);
    }
  }
  if (overlong)
    gatherer.Line("\x01", false);
  else if (!carry.empty())
    gatherer.Line(carry, false);
  gatherer.Finish();
  return true;
}

History ReadHistoryText(std::string_view text, const OffsetRule& rule) {
  TextFile file(text);
  History history;
  ReadHistory(&file, rule, &history);
  return history;
}

std::vector<PeriodStats> SummarizeMonths(const std::vector<PeriodStats>& days) {
  return Summarize(days,
                   [](CivilDate d) { return static_cast<int64_t>(d.Year) * 12 + d.Month - 1; });
}

std::vector<PeriodStats> SummarizeYears(const std::vector<PeriodStats>& days) {
  return Summarize(days, [](CivilDate d) { return static_cast<int64_t>(d.Year); });
}

bool CoversPartOfDay(const PeriodStats& day) {
  int64_t start = day.Key * kMinutesPerDay;
  return day.FirstLocal - start > kMinutesPerHour ||
         start + kMinutesPerDay - day.LastLocal > kMinutesPerHour ||
         day.LongestPause > kMinutesPerHour;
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

}  // namespace report
