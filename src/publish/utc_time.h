#pragma once
// Calendar arithmetic in UTC, without the system: seconds since 1970-01-01 00:00 UTC and back.
#include <cstdint>

#include "platform/clock.h"

int64_t EpochFromUtc(const platform::DateTime& utc);
platform::DateTime UtcFromEpoch(int64_t seconds);
