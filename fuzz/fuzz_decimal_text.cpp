// FormatDecimal on every float bit pattern and decimal count, against a reference written from
// its rules on top of the C library's own fixed-point conversion.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/decimal_text.h"
#include "fuzz_check.h"

namespace {

std::string ReferenceText(float value, int maxDecimals) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Negative zero is not a negative value: no sign.
  const double wide = value == 0.0f ? 0.0 : static_cast<double>(value);
  char buffer[128];
  const int length = std::snprintf(buffer, sizeof buffer, "%.6f", wide);
  FUZZ_CHECK(length > 0 && static_cast<size_t>(length) < sizeof buffer);
  std::string text(buffer, static_cast<size_t>(length));
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') {
    text.pop_back();
    return text;
  }
  const size_t point = text.find('.');
  const size_t allowed = maxDecimals < 0 ? 0 : static_cast<size_t>(maxDecimals);
  if (text.size() - point - 1 > allowed) text.resize(allowed == 0 ? point : point + 1 + allowed);
  return text;
}

}  // namespace

// Four bytes of float bits, then the largest number of decimals as a signed byte.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  uint32_t bits;
  std::memcpy(&bits, data, sizeof bits);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  const int maxDecimals = static_cast<int8_t>(data[4]);
  const std::string text = FormatDecimal(value, maxDecimals);
  const std::string expected = ReferenceText(value, maxDecimals);
  if (text != expected) {
    std::fprintf(stderr, "bits %08X decimals %d: got \"%s\", expected \"%s\"\n",
                 static_cast<unsigned>(bits), maxDecimals, text.c_str(), expected.c_str());
  }
  FUZZ_CHECK(text == expected);
  return 0;
}
