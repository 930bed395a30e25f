#include "core/seams.h"

#include "platform/process.h"

namespace {
Seams MakeDefaults() {
  Seams seams;
  seams.Sleep = platform::SleepMilliseconds;
  seams.LocalTime = platform::ReadLocalTime;
  seams.UtcTime = platform::ReadUtcTime;
  seams.SteadyMilliseconds = platform::SteadyMilliseconds;
  seams.Exit = [](int code) { platform::ExitProcessNow(code); };
  return seams;
}
}  // namespace

Seams& GetSeams() {
  static Seams seams = MakeDefaults();
  return seams;
}

void ResetSeams() {
  GetSeams() = MakeDefaults();
}
