#pragma once
// Every wait and clock read of the core goes through here, so a test can fix the time and run a
// day of cycles in milliseconds. Defaults are the platform's.
#include <cstdint>
#include <functional>

#include "platform/clock.h"

struct Seams {
  std::function<void(uint32_t)> Sleep;
  std::function<platform::DateTime()> LocalTime;
  std::function<platform::DateTime()> UtcTime;
  // For how long something has lasted: the wall clock may be set meanwhile.
  std::function<uint64_t()> SteadyMilliseconds;
  // Ends the process; tests replace it with one that throws.
  std::function<void(int)> Exit;
};

Seams& GetSeams();
// Puts the platform's functions back.
void ResetSeams();
