#pragma once
// The machine's time-zone rules, for times the log wrote in local time and a service wants in
// UTC, and for "until 14:05" in a status. Any thread may call these; the rules are the
// system's at the time of the call. Times are seconds since 1970-01-01 00:00 UTC.
#include <cstdint>
#include <optional>

#include "platform/clock.h"

namespace platform {

// The moment of a local wall-clock time. A time that occurs twice (the hour when the clocks go
// back) gives one of the two; a time that never occurs (skipped when they go forward) gives
// the system's reading of it. nullopt when the system cannot convert it.
std::optional<int64_t> EpochFromLocal(const DateTime& local);
// The local wall-clock time of a moment.
DateTime LocalFromEpoch(int64_t seconds);

}  // namespace platform
