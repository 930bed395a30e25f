#pragma once
// Dew point from air temperature and relative humidity (Magnus formula). Portable and free of
// the report's other code, so other parts of the program can use it too.

namespace report {

// Magnus constants over water (Sonntag 1990): good to about 0.35 °C from -45 to 60 °C.
constexpr double kMagnusB = 17.62;
constexpr double kMagnusC = 243.12;  // °C

// Dew point in °C, or NaN when it has none: humidity 0 or below, or beyond 100 %.
float DewPoint(float temperatureC, float relativeHumidity);

}  // namespace report
