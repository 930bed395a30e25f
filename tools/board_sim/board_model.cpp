#include "board_model.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr int kMaxCount = 0xFFFF;
// The humidity count that the reader treats as "dry" without computing.
constexpr int kHumidityCountLimit = 507;
constexpr double kMetresPerDecade = 19434.0;
constexpr double kPi = 3.14159265358979323846;

// Humidity polynomial, k[4i + j] multiplies T^i * L^j.
constexpr double kHumidityTerms[16] = {
    115.4564,      -25.557589,     0.45953143,    0.2008904,     -0.30663463,  -0.8884106,
    0.3460639,     -0.034088608,   -0.025583388,  0.03352567,    -0.011068851, 0.0009045699,
    0.00033865997, -0.00036162997, 9.8679986e-05, -2.4499996e-06};

// Whole number spelled by count hex digits from 1-based position first; 0 where text is short.
int HexField(const std::string& text, size_t first, size_t count) {
  if (first == 0 || first - 1 + count > text.size()) return 0;
  return static_cast<int>(std::strtol(text.substr(first - 1, count).c_str(), nullptr, 16));
}

// Smallest count in [0, kMaxCount] whose value reaches target, for a value rising with the
// count; then whichever of it and its lower neighbour lands closer.
template <typename Value>
int ClosestCount(double target, Value value) {
  int low = 0, high = kMaxCount;
  while (low < high) {
    int mid = low + (high - low) / 2;
    if (value(mid) < target)
      low = mid + 1;
    else
      high = mid;
  }
  if (low > 0 && std::fabs(value(low - 1) - target) <= std::fabs(value(low) - target)) --low;
  return low;
}

}  // namespace

BoardModel::BoardModel(const std::string& pressureData, const std::string& humidityData,
                       double altitudeMetres) {
  const int w1 = HexField(pressureData, 3, 4), w2 = HexField(pressureData, 7, 4);
  const int w3 = HexField(pressureData, 11, 4), w4 = HexField(pressureData, 15, 4);
  C1_ = w1 >> 1;
  C2_ = ((w3 & 0x3F) << 6) | (w4 & 0x3F);
  C3_ = w4 >> 6;
  C4_ = w3 >> 6;
  C5_ = ((w1 & 1) << 10) | (w2 >> 6);
  C6_ = w2 & 0x3F;
  Exponent_ = HexField(humidityData, 3, 2);
  ReferenceR_ = HexField(humidityData, 5, 6);
  ParallelR_ = HexField(humidityData, 11, 6);
  SeaLevelFactor_ = std::pow(10.0, altitudeMetres / kMetresPerDecade);
}

BoardModel::Temperature BoardModel::DecodeTemperature(int d2) const {
  const double reference = 8.0 * C5_ + 20224.0;
  const double a = d2 - reference;
  // Below the reference count the sensor needs a second-order correction.
  const double delta = a > 0 ? a : a - (a / 128.0) * (a / 128.0) / 4.0;
  double tenths = delta * (C6_ + 50) / 1024.0 + 200.0;
  if (a <= 0) tenths += delta / 256.0;
  return {tenths / 10.0, delta};
}

double BoardModel::DecodePressure(int d1, double delta) const {
  const double offset = 4.0 * C2_ + (C4_ - 512.0) * delta / 4096.0;
  const double sensitivity = C1_ + C3_ * delta / 1024.0 + 24576.0;
  const double x = sensitivity * (d1 - 7168.0) / 16384.0 - offset;
  const double tenths = x * 10.0 / 32.0 + 2500.0;
  return tenths / 10.0 * SeaLevelFactor_;
}

double BoardModel::DecodeHumidity(int n, double celsius) const {
  if (n == 0 || ParallelR_ == 0) return 100.0;
  if (n >= kHumidityCountLimit) return 0.0;
  const double divider = std::pow(2.0, Exponent_) / n - double(ReferenceR_) / ParallelR_ - 1.0;
  const double kiloOhms = (ReferenceR_ / 1000.0) / divider;
  if (!(kiloOhms > 0) || !std::isfinite(kiloOhms)) return 0.0;
  const double l = std::log10(kiloOhms);
  double h = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      h += kHumidityTerms[4 * i + j] * std::pow(celsius, i) * std::pow(l, j);
  if (h > 100.0) return 100.0;
  return h > 0 ? h : 0.0;
}

Readings BoardModel::Decode(const Counts& counts) const {
  const Temperature t = DecodeTemperature(counts.D2);
  return {t.Celsius, DecodePressure(counts.D1, t.Delta), DecodeHumidity(counts.N, t.Celsius)};
}

Counts BoardModel::Encode(const Readings& wanted) const {
  Counts counts;
  counts.D2 =
      ClosestCount(wanted.Temperature, [this](int d2) { return DecodeTemperature(d2).Celsius; });
  const Temperature t = DecodeTemperature(counts.D2);
  counts.D1 =
      ClosestCount(wanted.Pressure, [this, &t](int d1) { return DecodePressure(d1, t.Delta); });
  // Humidity falls as the count rises and is cut at both ends: a plain scan is simplest.
  double best = 1e300;
  for (int n = 1; n < kHumidityCountLimit; ++n) {
    const double miss = std::fabs(DecodeHumidity(n, t.Celsius) - wanted.Humidity);
    if (miss < best) best = miss, counts.N = n;
  }
  return counts;
}

Readings DriftingWeather(double seconds) {
  auto wave = [seconds](double periodSeconds) {
    return std::sin(2 * kPi * seconds / periodSeconds);
  };
  return {21.0 + 4.0 * wave(420), 1013.0 + 10.0 * wave(1380), 55.0 + 15.0 * wave(660)};
}
