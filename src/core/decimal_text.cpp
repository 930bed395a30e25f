#include "core/decimal_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace {

constexpr int kRoundingDecimals = 6;

// Step 1: six fixed decimals of the exact double. The buffer grows until the text fits, so no
// value can overflow it.
std::string SixDecimals(double value) {
  std::string text(64, '\0');
  for (;;) {
    auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value,
                                      std::chars_format::fixed, kRoundingDecimals);
    if (error == std::errc()) {
      text.resize(static_cast<size_t>(end - text.data()));
      return text;
    }
    text.resize(text.size() * 2);
  }
}

}  // namespace

std::string FormatDecimal(float value, int maxDecimals) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  double wide = value;
  std::string text = SixDecimals(std::fabs(wide));
  if (wide < 0) text.insert(text.begin(), '-');

  size_t last = text.find_last_not_of('0');
  text.erase(last + 1);
  if (text.back() == '.') {
    text.pop_back();
    return text;
  }
  size_t point = text.find('.');
  size_t keep = static_cast<size_t>(maxDecimals < 0 ? 0 : maxDecimals);
  if (text.size() - point - 1 > keep) text.erase(keep == 0 ? point : point + 1 + keep);
  return text;
}

int32_t ParseInteger(std::string_view text) {
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  // Accumulate the magnitude, stopping once it is past the range so nothing overflows.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > kLimit) magnitude = kLimit;
  }
  if (negative) return static_cast<int32_t>(-magnitude);
  return static_cast<int32_t>(magnitude == kLimit ? kLimit - 1 : magnitude);
}
