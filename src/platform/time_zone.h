#pragma once
// The machine's time-zone rules, for the log's local wall-clock times turned into real (UTC)
// time: by the report over a whole log, and by the further upload destinations for a reading
// they send late and for "until 14:05" in a status. The rules are the system's at the time of
// the call, with each date's own year (daylight-saving dates change over the years).
//
// Call order: SelectTimeZone, if at all, once at start-up before any other thread runs; the
// other functions from any thread.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/system_error.h"

namespace platform {

// Chooses the zone by its database name ("Europe/Berlin") for the rest of the process. The
// reason when the name is unknown, or when this system cannot choose (Windows: the report always
// follows the system's zone).
SystemError SelectTimeZone(const std::string& name);

// Minutes that local time is ahead of UTC at the given UTC time (minutes since 1/1/1970 UTC);
// 0 where the system cannot tell (years its calendar does not reach).
int64_t UtcOffsetMinutes(int64_t utcMinute);

// The moment (seconds since 1/1/1970 UTC) of one local wall-clock time taken on its own. A time
// that occurs twice (the hour when the clocks go back) gives one of the two; a time that never
// occurs (skipped when they go forward) gives the system's reading of it. nullopt when the
// system cannot convert it. Readings in file order that must walk through a repeated hour
// need the offsets themselves (UtcOffsetMinutes), as the report does.
std::optional<int64_t> EpochFromLocal(const DateTime& local);
// The local wall-clock time of a moment (seconds since 1/1/1970 UTC).
DateTime LocalFromEpoch(int64_t seconds);

}  // namespace platform
