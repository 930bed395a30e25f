#include "report/local_time.h"

namespace report {
namespace {

constexpr int64_t kMinutesPerDay = 24 * 60;
// Clock changes lie months apart: two days on either side see at most one of them.
constexpr int64_t kProbeMinutes = 2 * kMinutesPerDay;

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

LocalTimeConverter::Candidates LocalTimeConverter::Resolve(int64_t local) {
  Candidates result;
  int64_t before = Offset(local - kProbeMinutes);
  int64_t after = Offset(local + kProbeMinutes);
  result.OffsetBefore = before;
  // A UTC time u shows local time local exactly when u = local - offset(u).
  for (int64_t offset : {before, after}) {
    if (result.Count == 1 && offset == before) break;
    int64_t utc = local - offset;
    if (Offset(utc) == offset) result.Utc[result.Count++] = utc;
  }
  if (result.Count == 2 && result.Utc[0] > result.Utc[1]) std::swap(result.Utc[0], result.Utc[1]);
  if (result.Count == 2 && result.Utc[0] == result.Utc[1]) result.Count = 1;
  return result;
}

int64_t LocalTimeConverter::ToUtc(int64_t local, int64_t previousUtc) {
  int64_t day = FloorDiv(local, kMinutesPerDay);
  if (day != cachedDay_) {
    cachedDay_ = day;
    int64_t start = day * kMinutesPerDay;
    Candidates first = Resolve(start);
    Candidates last = Resolve(start + kMinutesPerDay - 1);
    cachedUniform_ = first.Count == 1 && last.Count == 1 &&
                     start - first.Utc[0] == start + kMinutesPerDay - 1 - last.Utc[0] &&
                     first.OffsetBefore == start - first.Utc[0];
    cachedOffset_ = start - first.Utc[0];
  }
  if (cachedUniform_) {
    lastOffset_ = cachedOffset_;
    return local - cachedOffset_;
  }
  Candidates candidates = Resolve(local);
  int64_t utc = 0;
  if (candidates.Count == 0) {
    utc = local - candidates.OffsetBefore;
  } else if (candidates.Count == 1 || previousUtc <= candidates.Utc[0]) {
    utc = candidates.Utc[0];
  } else {
    utc = candidates.Utc[1];
  }
  lastOffset_ = local - utc;
  return utc;
}

}  // namespace report
