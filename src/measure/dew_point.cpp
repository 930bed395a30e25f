#include "measure/dew_point.h"

#include <cmath>
#include <limits>

float DewPoint(float temperatureC, float relativeHumidity) {
  double t = temperatureC;
  if (!(relativeHumidity > 0) || relativeHumidity > 100 || t <= -kMagnusC)
    return std::numeric_limits<float>::quiet_NaN();
  double gamma = std::log(relativeHumidity / 100.0) + kMagnusB * t / (kMagnusC + t);
  return static_cast<float>(kMagnusC * gamma / (kMagnusB - gamma));
}

float DewPointTenths(float temperatureC, float relativeHumidity) {
  float dew = DewPoint(temperatureC, relativeHumidity);
  return static_cast<float>(std::round(static_cast<double>(dew) * 10) / 10);
}
