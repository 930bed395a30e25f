#include "report/dew_point.h"

#include <cmath>
#include <limits>

namespace report {

float DewPoint(float temperatureC, float relativeHumidity) {
  double t = temperatureC;
  if (!(relativeHumidity > 0) || relativeHumidity > 100 || t <= -kMagnusC)
    return std::numeric_limits<float>::quiet_NaN();
  double gamma = std::log(relativeHumidity / 100.0) + kMagnusB * t / (kMagnusC + t);
  return static_cast<float>(kMagnusC * gamma / (kMagnusB - gamma));
}

}  // namespace report
