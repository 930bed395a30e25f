#pragma once
// Makes an overdue reading visible in the notification area: once no reading has come for
// kOverdueIntervals expected intervals (the pause plus the answer wait, see
// ExpectedReadingInterval in acquisition.h), or the port could not be opened, the icon shows the
// system's warning image and the tooltip's first line says "No reading since HH:MM" (the last
// reading's local time, or the start's), the last values below it. The next reading puts both back.
// The status bar is not touched: it keeps the last values. Nothing happens before
// StartReadingAgeWatch, so a program without the icon (the Linux one, "/NOSYSTRAY") is left as it
// was.
#include <cstdint>
#include <string>

inline constexpr int kOverdueIntervals = 3;

// Main thread, once the icon exists: the age counts from now until the first reading, which may
// take startMs longer than the others (the board is reset and identified first).
void StartReadingAgeWatch(uint64_t startMs);
// Acquisition thread, for each reading: sets the icon's tooltip to tip (when TrayEnabled is set)
// and ends a warning.
void NoteReadingShown(const std::string& tip);
// The port could not be opened: no reading will come, so the warning shows at the next check.
void NotePortFailed();
// Main thread, on a timer: shows the warning once the last reading (or the start) is older than
// kOverdueIntervals times expectedIntervalMs.
void CheckReadingAge(uint64_t expectedIntervalMs);
