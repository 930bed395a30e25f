#include "measure/humidity.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "sensor/hex_field.h"

// Every expression runs in double precision and every named value is rounded to float when it
// is stored, in exactly this order: the readings must match the board's reference values to the
// last bit on every build.
namespace {

// Damaged constants make R zero, infinite or NaN; the arithmetic must carry those through to the
// clamp instead of trapping.
static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<float>::is_iec559);

constexpr int kExponentStart = 3;  // n, then Rr at 5 and Rp at 11
constexpr int kReferenceStart = 5;
constexpr int kParallelStart = 11;
constexpr int kCountStart = 16;  // N in the measurement answer
constexpr int32_t kSaturatedCount = 507;
constexpr float kFullHumidity = 100.0f;
constexpr float kNoHumidity = 0.0f;

// k(4i + j) multiplies T^i * L^j. Built from their bit patterns so that no decimal conversion
// can move a constant by one bit.
constexpr std::array<uint32_t, 16> kCoefficientBits = {
    0x42E6E9AD, 0xC1CC75F1, 0x3EEB47B4, 0x3E4DB637, 0xBE9CFF37, 0xBF636EE1, 0x3EB12F4A, 0xBD0BA07F,
    0xBCD19441, 0x3D095237, 0xBC355A20, 0x3A6D20A9, 0x39B18E2C, 0xB9BD9927, 0x38CEF26A, 0xB6246AAC,
};

float Coefficient(int index) {
  return std::bit_cast<float>(kCoefficientBits[index]);
}

// (Pi * Mj) * k(4i + j)
double Term(float power, float logPower, int index) {
  return (double{power} * double{logPower}) * double{Coefficient(index)};
}

// The sensor's resistance through the divider; zero, infinite, negative or NaN for damaged
// constants, which the clamp at the end turns into 0 %.
float Resistance(int32_t n, int32_t rr, int32_t rp, int32_t count) {
  float q = static_cast<float>(std::pow(2.0, static_cast<double>(n)));
  double denominator = double{q} / static_cast<double>(count) - static_cast<double>(rr) / rp - 1.0;
  return static_cast<float>((static_cast<double>(rr) / 1000.0) / denominator);
}

float Polynomial(float t, float r) {
  float l = static_cast<float>(std::log10(double{r}));
  float l2 = static_cast<float>(std::pow(double{l}, 2.0));
  float l3 = static_cast<float>(std::pow(double{l}, 3.0));
  float t2 = static_cast<float>(std::pow(double{t}, 2.0));
  float t3 = static_cast<float>(std::pow(double{t}, 3.0));
  // Kept as floats and widened at each use: GCC 12's SLP vectorizer at -O2 lost the rounding
  // of L2 when these were tables of doubles, which moved the humidity by two bits.
  const float p[4] = {1.0f, t, t2, t3};
  const float m[4] = {1.0f, l, l2, l3};

  float h = 0.0f;
  for (int i = 0; i < 4; ++i) {
    // Row 0 starts the sum, later rows add to the stored value; terms left to right.
    double sum = Term(p[i], m[0], 4 * i);
    if (i > 0) sum = double{h} + sum;
    for (int j = 1; j < 4; ++j) sum = sum + Term(p[i], m[j], 4 * i + j);
    h = static_cast<float>(sum);
  }
  return h;
}

float Clamp(float h) {
  if (h > kFullHumidity) h = kFullHumidity;
  if (h < kNoHumidity || std::isnan(h)) h = kNoHumidity;
  return h;
}

}  // namespace

void DecodeHumidity(std::string_view answer, StationRecord& record) {
  float t = record.Temperature;
  const std::string& constants = record.Sensors[1].DataHex;
  int32_t n = HexField(constants, kExponentStart, 1);
  int32_t rr = HexField(constants, kReferenceStart, 3);
  int32_t rp = HexField(constants, kParallelStart, 3);
  int32_t count = HexField(answer, kCountStart, 2);

  float h;
  if (count == 0 || rp == 0) {
    h = kFullHumidity;
  } else if (count >= kSaturatedCount) {
    h = kNoHumidity;
  } else {
    h = Clamp(Polynomial(t, Resistance(n, rr, rp, count)));
  }
  record.Humidity = h;
}
