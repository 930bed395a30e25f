#pragma once
#include <string>

struct ReadoutTexts {
  std::string Temperature, Pressure, Humidity, Tooltip;
};
ReadoutTexts MakeReadoutTexts(float temperature, float pressure, float humidity);
// Status-bar fields 0..2, then the tooltip when TrayEnabled is set (see reading_age.h).
void ShowReadout();
