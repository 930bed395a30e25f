#pragma once
// Clocks and the one real sleep. The core reaches them through app/seams.h so tests can
// replace them.
#include <cstdint>

namespace platform {

struct DateTime {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};

DateTime ReadLocalTime();
DateTime ReadUtcTime();
void SleepMilliseconds(uint32_t milliseconds);
// Milliseconds since some fixed moment; unlike the wall clock, never set back or forward.
uint64_t SteadyMilliseconds();

}  // namespace platform
