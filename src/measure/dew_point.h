#pragma once
// Dew point from air temperature and relative humidity (Magnus formula). Free of the rest of the
// program, so that the history report and the publishers compute the same figure.

// Magnus constants over water (Sonntag 1990): good to about 0.35 °C from -45 to 60 °C.
constexpr double kMagnusB = 17.62;
constexpr double kMagnusC = 243.12;  // °C

// Dew point in °C, or NaN when it has none: humidity 0 or below, or beyond 100 %.
float DewPoint(float temperatureC, float relativeHumidity);

// The same, rounded to one decimal as it is shown and published.
float DewPointTenths(float temperatureC, float relativeHumidity);
