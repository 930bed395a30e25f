#pragma once
// The machine's time-zone rules, for times the log wrote in local time and a service wants in
// UTC. Any thread may call it; the rules are the system's at the time of the call.
#include <optional>

#include "platform/clock.h"

namespace platform {

// The UTC time of a local wall-clock time. A time that occurs twice (the hour when the clocks go
// back) gives one of the two; a time that never occurs (skipped when they go forward) gives
// the system's reading of it. nullopt when the system cannot convert it.
std::optional<DateTime> LocalToUtc(const DateTime& local);

}  // namespace platform
