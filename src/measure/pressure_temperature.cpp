#include "measure/pressure_temperature.h"

#include <cmath>
#include <cstdint>

#include "sensor/hex_field.h"

// Every expression runs in double precision and every named value is rounded to float when it
// is stored, in exactly this order: the readings must match the board's reference values to the
// last bit on every build.
namespace {

constexpr int kCalibrationWordStart = 3;  // W1..W4 follow the unused first pair
constexpr int kPressureCountStart = 6;    // D1, then D2 at 10
constexpr int kTemperatureCountStart = 10;
constexpr double kMetresPerDecade = 19434.0;  // sea-level reduction: 10^(altitude / this)

struct Coefficients {
  int32_t C1, C2, C3, C4, C5, C6;
};

Coefficients Unpack(std::string_view calibration) {
  int32_t w[4];
  for (int i = 0; i < 4; ++i) w[i] = HexField(calibration, kCalibrationWordStart + 4 * i, 2);
  // The masks leave non-negative values, so the shifts below are plain bit moves.
  Coefficients c;
  c.C1 = (w[0] & 0xFFFE) >> 1;
  c.C2 = ((w[2] & 0x3F) << 6) | (w[3] & 0x3F);
  c.C3 = (w[3] & 0xFFC0) >> 6;
  c.C4 = (w[2] & 0xFFC0) >> 6;
  c.C5 = ((w[0] & 1) << 10) | ((w[1] & 0xFFC0) >> 6);
  c.C6 = w[1] & 0x3F;
  return c;
}

struct Compensated {
  float dT, TEMP;
};

// Above the reference count the response is linear; at or below it a second-order term
// corrects the difference and the temperature.
Compensated CompensateTemperature(int32_t d2, const Coefficients& c) {
  float ut1 = static_cast<float>(8.0 * c.C5 + 20224.0);
  double scale = c.C6 + 50.0;
  Compensated t;
  if (static_cast<double>(d2) > ut1) {
    t.dT = static_cast<float>(d2 - double{ut1});
    t.TEMP = static_cast<float>((t.dT * scale / 1024.0 + 200.0) / 10.0);
  } else {
    double a = d2 - double{ut1};
    t.dT = static_cast<float>(a - ((a / 128.0) * (a / 128.0)) / 4.0);
    t.TEMP = static_cast<float>((t.dT * scale / 1024.0 + t.dT / 256.0 + 200.0) / 10.0);
  }
  return t;
}

}  // namespace

void DecodePressureTemperature(std::string_view answer, StationRecord& record) {
  Coefficients c = Unpack(record.Sensors[0].DataHex);
  int32_t d1 = HexField(answer, kPressureCountStart, 2);
  int32_t d2 = HexField(answer, kTemperatureCountStart, 2);

  Compensated t = CompensateTemperature(d2, c);
  double dT = t.dT;
  float off = static_cast<float>(4.0 * c.C2 + ((c.C4 - 512.0) * dT) / 4096.0);
  float sens = static_cast<float>(c.C1 + (c.C3 * dT) / 1024.0 + 24576.0);
  float x = static_cast<float>((double{sens} * (d1 - 7168.0)) / 16384.0 - double{off});
  float pt = static_cast<float>(double{x} * 10.0 / 32.0 + 2500.0);
  float p = static_cast<float>(double{pt} / 10.0);

  float e = static_cast<float>(double{record.Altitude} / kMetresPerDecade);
  float f = static_cast<float>(std::pow(10.0, double{e}));
  float psl = static_cast<float>(double{p} * double{f});

  record.Temperature = t.TEMP;
  record.Pressure = psl;
}
