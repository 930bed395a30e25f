#pragma once
// The configuration window (number 0): serial port, altitude, offsets, delay, upload switch.
#include "platform/ui.h"

// Control ids the event loop and the tests refer to.
inline constexpr int kPortList = 1;
inline constexpr int kAddPortButton = 2;
inline constexpr int kAltitudeField = 3;
inline constexpr int kSaveButton = 4;
inline constexpr int kCancelButton = 5;
inline constexpr int kPressureOffsetField = 7;
inline constexpr int kTemperatureOffsetField = 8;
inline constexpr int kHumidityOffsetField = 9;
inline constexpr int kDelayField = 10;
inline constexpr int kUploadEnabledBox = 14;
inline constexpr int kOptionButton = 15;

// Builds and shows the window filled from Settings; an open one is replaced.
void OpenConfigurationWindow();
// Takes the controls' values into Settings and writes the preferences file.
void SaveConfiguration();
// Acts on one event of window 0 (close request, control events).
void HandleConfigurationEvent(const ui::Event& event);
