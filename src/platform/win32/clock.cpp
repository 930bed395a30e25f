#include "platform/clock.h"

#include <windows.h>

namespace platform {
namespace {

DateTime FromSystemTime(const SYSTEMTIME& t) {
  return DateTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

}  // namespace

DateTime ReadLocalTime() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return FromSystemTime(now);
}

DateTime ReadUtcTime() {
  SYSTEMTIME now;
  GetSystemTime(&now);
  return FromSystemTime(now);
}

void SleepMilliseconds(uint32_t milliseconds) {
  Sleep(milliseconds);
}

uint64_t SteadyMilliseconds() {
  return GetTickCount64();
}

}  // namespace platform
