#pragma once
// Turning the log's local wall-clock times into real (UTC) time with a time zone's rules.
#include <cstdint>
#include <functional>

namespace report {

// Minutes local time is ahead of UTC at a UTC minute: the machine's rules
// (platform::UtcOffsetMinutes) or, in tests, a made-up zone.
using OffsetRule = std::function<int64_t(int64_t utcMinute)>;

class LocalTimeConverter {
 public:
  explicit LocalTimeConverter(OffsetRule rule) : rule_(std::move(rule)) {}

  // The UTC minute of a local minute (both counted from 1/1/1970 0:00). A local time that
  // occurs twice (the repeated hour when clocks go back) is the first occurrence unless the
  // previous line's UTC time already lies past it: lines in file order walk through the first
  // pass, then the second. A local time that never occurs (the hour skipped when clocks go
  // forward) is read with the offset before the change, as a clock not yet put forward.
  int64_t ToUtc(int64_t localMinute, int64_t previousUtc);
  // The minutes ahead of UTC that ToUtc last used.
  int64_t LastOffset() const { return lastOffset_; }

 private:
  struct Candidates {
    int64_t Utc[2] = {0, 0};
    int Count = 0;  // 0: skipped local time, 1: plain, 2: repeated
    int64_t OffsetBefore = 0;
  };
  Candidates Resolve(int64_t localMinute);
  int64_t Offset(int64_t utcMinute) { return rule_(utcMinute); }

  OffsetRule rule_;
  // A local day without a change of offset needs no rule calls for its other readings.
  int64_t cachedDay_ = INT64_MIN;
  bool cachedUniform_ = false;
  int64_t cachedOffset_ = 0;
  int64_t lastOffset_ = 0;
};

}  // namespace report
