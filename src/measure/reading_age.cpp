#include "measure/reading_age.h"

#include <cstdio>
#include <mutex>

#include "core/seams.h"
#include "core/settings.h"
#include "platform/ui.h"

namespace {

constexpr char kNoReadingSince[] = "No reading since ";

// The acquisition thread notes readings while the main thread checks: one lock keeps the
// tooltip and the image of the icon in step with the state.
struct Watch {
  std::mutex Lock;
  bool Watching = false;
  bool PortFailed = false;
  bool Warning = false;
  uint64_t Since = 0;            // steady milliseconds of the last reading, or of the start
  uint64_t Allowance = 0;        // added to the overdue age until the first reading
  platform::DateTime SinceTime;  // the same moment, local time
  std::string LastTip;           // empty before the first reading
};

Watch& TheWatch() {
  static Watch watch;
  return watch;
}

std::string WarningTip(const Watch& w) {
  char clock[8];
  std::snprintf(clock, sizeof clock, "%02d:%02d", w.SinceTime.Hour % 100, w.SinceTime.Minute % 100);
  std::string tip = kNoReadingSince + std::string(clock);
  return w.LastTip.empty() ? tip : tip + "\n" + w.LastTip;
}

}  // namespace

void StartReadingAgeWatch(uint64_t startMs) {
  Watch& w = TheWatch();
  std::lock_guard<std::mutex> hold(w.Lock);
  w.Watching = true;
  w.Allowance = startMs;
  w.PortFailed = false;
  w.Warning = false;
  w.Since = GetSeams().SteadyMilliseconds();
  w.SinceTime = GetSeams().LocalTime();
  w.LastTip.clear();
}

void NoteReadingShown(const std::string& tip) {
  Watch& w = TheWatch();
  std::lock_guard<std::mutex> hold(w.Lock);
  w.Since = GetSeams().SteadyMilliseconds();
  w.SinceTime = GetSeams().LocalTime();
  w.LastTip = tip;
  w.PortFailed = false;
  w.Allowance = 0;
  if (GetSettings().TrayEnabled == 0) return;
  ui::SetTrayTip(tip);
  if (w.Warning) ui::SetTrayWarning(false);
  w.Warning = false;
}

void NotePortFailed() {
  Watch& w = TheWatch();
  std::lock_guard<std::mutex> hold(w.Lock);
  w.PortFailed = true;
}

void CheckReadingAge(uint64_t expectedIntervalMs) {
  Watch& w = TheWatch();
  std::lock_guard<std::mutex> hold(w.Lock);
  if (!w.Watching || w.Warning || GetSettings().TrayEnabled == 0) return;
  const uint64_t age = GetSeams().SteadyMilliseconds() - w.Since;
  if (!w.PortFailed && age < kOverdueIntervals * expectedIntervalMs + w.Allowance) return;
  w.Warning = true;
  ui::SetTrayWarning(true);
  ui::SetTrayTip(WarningTip(w));
}
