#pragma once
// The rules of a time zone, for turning the log's local wall-clock times into real (UTC) time.
// The report uses the zone of the machine it runs on unless told another one.
#include <cstdint>
#include <string>

namespace platform {

// Chooses the zone by its database name ("Europe/Berlin") for the rest of the process. False
// with a reason when the name is unknown, or when this system cannot choose (Windows: the
// report always follows the system's zone).
bool SelectTimeZone(const std::string& name, std::string* error);

// Minutes that local time is ahead of UTC at the given UTC time (minutes since 1/1/1970 UTC);
// 0 where the system cannot tell (years its calendar does not reach).
int64_t UtcOffsetMinutes(int64_t utcMinute);

}  // namespace platform
